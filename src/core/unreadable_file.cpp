#include "core/unreadable_file.h"

#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"

namespace varnis {

namespace fs = std::filesystem;

void keep_unreadable_file(const fs::path& path, FileAccess access) {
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
    if (access == FileAccess::OwnerOnly) {
        // Best effort: the bytes are kept either way.
        fs::permissions(kept, fs::perms::group_all | fs::perms::others_all | fs::perms::owner_exec,
                        fs::perm_options::remove | fs::perm_options::nofollow, ec);
    }
    log_warn(fmt::format("Kept unreadable {} as {}", quoted_path(path), quoted_path(kept)));
}

} // namespace varnis
