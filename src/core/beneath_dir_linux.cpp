#include <fcntl.h>

#include "core/beneath_dir.h"
#include "core/posix_io.h"

namespace varnis::detail {

namespace fs = std::filesystem;

// One openat2 call resolves the whole path inside the kernel, refusing links
// and escapes. Kernels before 5.6 (ENOSYS) and sandboxes that filter the
// call (EPERM) get the component walk; so does a missing folder to create.
SysResult<UniqueFd> open_directory_no_symlinks(int root_fd, const fs::path& relative, bool create) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const char* where = relative.empty() ? "." : relative.c_str();
    auto opened = sys::open_at2(root_fd, where, how);
    if (opened) {
        return opened;
    }
    const auto& error = opened.error();
    if (error == std::errc::function_not_supported || error == std::errc::operation_not_permitted ||
        (error == std::errc::no_such_file_or_directory && create)) {
        return walk_directories(root_fd, relative, create);
    }
    return opened;
}

} // namespace varnis::detail
