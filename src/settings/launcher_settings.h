#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnis {

struct LauncherSettings {
    std::string lang = "ru";
    std::string install_dir;
    std::uint64_t speed_limit_kbps = 0;
    std::string on_launch_behavior = "keep";
    bool autostart = false;
    std::string extra_launch_args;
    bool offline_mode = false;
    std::optional<bool> background_animation;

    bool operator==(const LauncherSettings&) const = default;
};

// Defaults; the install directory is "installed-game" under the working
// directory at the moment of the call.
LauncherSettings default_launcher_settings();

// The eight keys in declaration order, an absent animation choice as null.
nlohmann::ordered_json to_json(const LauncherSettings& settings);

// Strict reading: every required key with its exact type, no repeated key,
// nothing but white space around the object. nullopt when any rule fails.
std::optional<LauncherSettings> parse_launcher_settings(std::string_view text);

// "en" stays "en"; everything else becomes "ru".
std::string normalize_language(std::string_view lang);

} // namespace varnis
