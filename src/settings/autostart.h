#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnis {

inline constexpr std::string_view kBundleIdentifier = "com.varnisofthekrulen.launcher";
inline constexpr std::string_view kFixedApplicationPath =
    "/Applications/VarnisOfTheKrulenLauncher.app";

// The launch agent's property list for `program_path` (escaped here).
std::string launch_agent_plist(std::string_view program_path);

// Writes or removes ~/Library/LaunchAgents/com.varnisofthekrulen.launcher.plist.
// Always succeeds; file errors are swallowed and the line
// "Autostart with OS set to ON|OFF" is logged.
void apply_os_autostart(bool enabled);

} // namespace varnis
