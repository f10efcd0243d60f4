#include "settings/autostart.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/executable_path.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string program_path() {
    if (const auto path = platform::current_executable_path()) {
        return to_utf8_lossy(path->native());
    }
    return std::string(kFixedApplicationPath);
}

} // namespace

std::string launch_agent_plist(std::string_view path) {
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "    <key>Label</key>\n"
                       "    <string>{}</string>\n"
                       "    <key>ProgramArguments</key>\n"
                       "    <array>\n"
                       "        <string>{}</string>\n"
                       "    </array>\n"
                       "    <key>RunAtLoad</key>\n"
                       "    <true/>\n"
                       "</dict>\n"
                       "</plist>\n",
                       kBundleIdentifier, xml_escape(path));
}

void apply_os_autostart(bool enabled) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && is_valid_utf8(home)) {
        const fs::path folder = fs::path(home) / "Library/LaunchAgents";
        const fs::path file = folder / fmt::format("{}.plist", kBundleIdentifier);
        std::error_code ec;
        if (enabled) {
            const auto text = launch_agent_plist(program_path());
            fs::create_directories(folder, ec);
            // The setting itself is saved; a launch agent that cannot be
            // written only means no start with the system.
            (void)write_file_atomically(file, text);
        } else if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) {
            fs::remove(file, ec);
        }
    }
    log_info(fmt::format("Autostart with OS set to {}", enabled ? "ON" : "OFF"));
}

} // namespace varnis
