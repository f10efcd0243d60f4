#include "core/unreadable_file.h"

#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/quoted_path.h"

namespace varnis {

namespace fs = std::filesystem;

void keep_unreadable_file(const fs::path& path) {
    std::error_code ec;
    // Only a file holds bytes to keep; a folder of that name stays put.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
        return;
    }
    fs::path kept = path;
    kept += ".corrupt";
    fs::rename(path, kept, ec);
    if (ec) {
        log_warn(fmt::format("Could not keep unreadable {} as {}: {}", quoted_path(path),
                             quoted_path(kept), os_error_text(ec)));
        return;
    }
    log_warn(fmt::format("Kept unreadable {} as {}", quoted_path(path), quoted_path(kept)));
}

} // namespace varnis
