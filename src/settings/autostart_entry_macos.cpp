/*
 * Places the launch agent in Library/LaunchAgents under HOME, named after the bundle identifier,
 * with content from the plist builder.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "core/utf8.h"
#include "settings/autostart.h"
#include "settings/launch_agent_plist.h"

namespace varnis {

std::optional<std::filesystem::path> autostart_entry_path() {
    const char* home = std::getenv("HOME");
    // A HOME that is not valid UTF-8 yields no entry, as an unset one does.
    if (home == nullptr || !is_valid_utf8(home)) {
        return std::nullopt;
    }
    return std::filesystem::path(home) / "Library/LaunchAgents" /
           fmt::format("{}.plist", kBundleIdentifier);
}

std::string autostart_entry_text(std::string_view program_path) {
    return launch_agent_plist(program_path);
}

} // namespace varnis
