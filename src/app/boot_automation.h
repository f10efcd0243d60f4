#pragma once

#include "app/app_shared_state.h"
#include "manifest/game_manifest.h"

namespace varnis {

// Runs after every verified manifest: reads the boot variables and may start
// an installation and a game launch as detached tasks. Never fails and never
// waits.
void run_boot_automation(AppSharedState& shared, const GameManifest& manifest);

} // namespace varnis
