/*
 * Reads the target of the /proc/self/exe link, and gives no path when that read fails.
 */
#include "platform/executable_path.h"

#include <system_error>

namespace varnis::platform {

std::optional<std::filesystem::path> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::nullopt;
    }
    return path;
}

} // namespace varnis::platform
