#include "settings/launcher_settings.h"

#include <filesystem>
#include <system_error>

#include "core/strict_json.h"
#include "core/utf8.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

bool read_u64(const Json& object, const char* key, std::uint64_t& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) {
        return false;
    }
    out = it->get<std::uint64_t>();
    return true;
}

} // namespace

LauncherSettings default_launcher_settings() {
    LauncherSettings settings;
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) {
        cwd = ".";
    }
    settings.install_dir = to_utf8_lossy((cwd / "installed-game").native());
    return settings;
}

Json to_json(const LauncherSettings& s) {
    Json json = Json::object();
    json["lang"] = s.lang;
    json["install_dir"] = s.install_dir;
    json["speed_limit_kbps"] = s.speed_limit_kbps;
    json["on_launch_behavior"] = s.on_launch_behavior;
    json["autostart"] = s.autostart;
    json["extra_launch_args"] = s.extra_launch_args;
    json["offline_mode"] = s.offline_mode;
    json["background_animation"] = json_or_null(s.background_animation);
    return json;
}

std::optional<LauncherSettings> parse_launcher_settings(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json& object = *parsed;
    LauncherSettings s;
    if (!read_string_field(object, "lang", s.lang) ||
        !read_string_field(object, "install_dir", s.install_dir) ||
        !read_u64(object, "speed_limit_kbps", s.speed_limit_kbps) ||
        !read_string_field(object, "on_launch_behavior", s.on_launch_behavior) ||
        !read_bool_field(object, "autostart", s.autostart) ||
        !read_string_field(object, "extra_launch_args", s.extra_launch_args) ||
        !read_bool_field(object, "offline_mode", s.offline_mode)) {
        return std::nullopt;
    }
    // A path with a NUL would be cut short by every system call: the game
    // would land in another folder than the one shown.
    if (s.install_dir.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (const auto it = object.find("background_animation"); it != object.end()) {
        if (it->is_boolean()) {
            s.background_animation = it->get<bool>();
        } else if (!it->is_null()) {
            return std::nullopt;
        }
    }
    return s;
}

std::string normalize_language(std::string_view lang) {
    return lang == "en" ? "en" : "ru";
}

} // namespace varnis
