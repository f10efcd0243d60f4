#include "settings/autostart.h"

#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/executable_path.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

std::string program_path() {
    if (const auto path = platform::current_executable_path()) {
        return to_utf8_lossy(path->native());
    }
    return std::string(kFixedApplicationPath);
}

} // namespace

void apply_os_autostart(bool enabled) {
    if (const auto file = autostart_entry_path()) {
        std::error_code ec;
        if (enabled) {
            const auto text = autostart_entry_text(program_path());
            fs::create_directories(file->parent_path(), ec);
            // The setting itself is saved; an entry that cannot be written
            // only means no start with the system.
            (void)write_file_atomically(*file, text);
        } else if (fs::symlink_status(*file, ec).type() != fs::file_type::not_found && !ec) {
            fs::remove(*file, ec);
        }
    }
    log_info(fmt::format("Autostart with OS set to {}", enabled ? "ON" : "OFF"));
}

} // namespace varnis
