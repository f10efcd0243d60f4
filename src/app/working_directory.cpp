/*
 * Chooses the working directory at start-up, leaving it alone whenever the marker test passes or
 * any step fails.
 */
#include "app/working_directory.h"

#include <filesystem>
#include <system_error>

namespace varnis {

namespace fs = std::filesystem;

void settle_working_directory(std::string_view development_directory) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) {
        return;
    }
    // At the root the marker is not checked, so the development directory is tried.
    if (cwd != fs::path("/")) {
        // status() follows symbolic links, as the marker test must.
        const auto marker = fs::status(cwd / "mock-server", ec);
        if (!ec && fs::exists(marker)) {
            return;
        }
    }
    if (development_directory.empty()) {
        return;
    }
    const fs::path target(development_directory);
    if (!fs::is_directory(target, ec) || ec) {
        return;
    }
    // A failed change is ignored.
    fs::current_path(target, ec);
}

} // namespace varnis
