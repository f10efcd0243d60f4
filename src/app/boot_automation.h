#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app_shared_state.h"
#include "manifest/game_manifest.h"

namespace varnis {

// Runs after every verified manifest: reads the boot variables and may start
// an installation and a game launch as detached tasks. Never fails and never
// waits.
void run_boot_automation(AppSharedState& shared, const SharedManifest& manifest);
inline void run_boot_automation(AppSharedState& shared, const GameManifest& manifest) {
    run_boot_automation(shared, std::make_shared<const GameManifest>(manifest));
}

// A boot switch is on only when its value is exactly "1".
bool boot_switch_on(const char* value);

// The boot speed limit: an optional "+" then decimal digits only, fitting 64
// bits; nullopt for anything else.
std::optional<std::uint64_t> parse_boot_speed_kbps(std::string_view value);

} // namespace varnis
