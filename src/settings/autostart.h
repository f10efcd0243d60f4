#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnis {

inline constexpr std::string_view kBundleIdentifier = "com.varnisofthekrulen.launcher";
inline constexpr std::string_view kFixedApplicationPath =
    "/Applications/VarnisOfTheKrulenLauncher.app";

// The file through which this system's desktop starts the launcher at login,
// named after the bundle identifier: on macOS the launch agent
// ~/Library/LaunchAgents/<identifier>.plist, on Linux the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (~/.config when that is
// unset, empty or relative). nullopt when the home folder is unknown.
std::optional<std::filesystem::path> autostart_entry_path();

// That file's content for the launcher at `program_path`.
std::string autostart_entry_text(std::string_view program_path);

// Writes or removes the autostart file for the running executable. Always
// succeeds; file errors are swallowed and the line
// "Autostart with OS set to ON|OFF" is logged.
void apply_os_autostart(bool enabled);

} // namespace varnis
