#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/beneath_dir.h"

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
    const long fd = ::syscall(SYS_openat2, root_fd, where, &how, sizeof how);
    if (fd >= 0) {
        return UniqueFd(static_cast<int>(fd));
    }
    const int error = errno;
    if (error == ENOSYS || error == EPERM || (error == ENOENT && create)) {
        return walk_directories(root_fd, relative, create);
    }
    return std::unexpected(sys::errno_code(error));
}

} // namespace varnis::detail
