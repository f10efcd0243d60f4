/*
 * Maps LauncherSettings to and from JSON through one field table that both writing and strict
 * reading use. It also supplies the defaults and the language normalisation that the settings file
 * relies on.
 */
#include "settings/launcher_settings.h"

#include <filesystem>
#include <system_error>

#include "core/json_record.h"
#include "core/utf8.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

// A path with a NUL would be cut short by every system call: the game would
// land in another folder than the one shown.
bool has_no_nul(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

using S = LauncherSettings;
// One table drives both directions, so the key order here is the order to_json writes. install_dir
// is rejected when it holds a NUL, and only background_animation is optional.
constexpr auto kShape = json_record::object_shape<S>(
    json_record::field("lang", &S::lang),
    json_record::checked("install_dir", &S::install_dir, has_no_nul),
    json_record::field("speed_limit_kbps", &S::speed_limit_kbps),
    json_record::field("on_launch_behavior", &S::on_launch_behavior),
    json_record::field("autostart", &S::autostart),
    json_record::field("extra_launch_args", &S::extra_launch_args),
    json_record::field("offline_mode", &S::offline_mode),
    json_record::optional("background_animation", &S::background_animation));

} // namespace

LauncherSettings default_launcher_settings() {
    LauncherSettings settings;
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // When the working directory cannot be read, the install folder becomes the relative
    // "./installed-game".
    if (ec) {
        cwd = ".";
    }
    // to_utf8_lossy turns the native path into UTF-8 text for the string field. Being lossy, it
    // may not keep every byte of an unusual name.
    settings.install_dir = to_utf8_lossy((cwd / "installed-game").native());
    return settings;
}

Json to_json(const LauncherSettings& settings) {
    return json_record::write(kShape, settings);
}

std::optional<LauncherSettings> parse_launcher_settings(std::string_view text) {
    return json_record::read_document(kShape, text);
}

std::string normalize_language(std::string_view lang) {
    // The comparison is exact, so any other value, including "" or "EN", maps to "ru".
    return lang == "en" ? "en" : "ru";
}

} // namespace varnis
