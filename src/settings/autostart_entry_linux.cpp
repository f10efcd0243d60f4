#include <cstdlib>

#include <fmt/format.h>

#include "core/utf8.h"
#include "settings/autostart.h"
#include "settings/autostart_desktop_entry.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// The base directory's rules: an unset or empty variable means the default,
// and so does a relative path, which the desktop ignores as invalid.
std::optional<fs::path> config_home() {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured != nullptr && fs::path(configured).is_absolute()) {
        return fs::path(configured);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home) || *home == '\0') {
        return std::nullopt;
    }
    return fs::path(home) / ".config";
}

} // namespace

std::optional<fs::path> autostart_entry_path() {
    auto base = config_home();
    if (!base) {
        return std::nullopt;
    }
    return *base / "autostart" / fmt::format("{}.desktop", kBundleIdentifier);
}

std::string autostart_entry_text(std::string_view program_path) {
    return autostart_desktop_entry(program_path);
}

} // namespace varnis
