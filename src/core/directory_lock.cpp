#include "core/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "core/quoted_path.h"

namespace varnis {

Result<DirectoryLock> lock_directory(const std::filesystem::path& directory) {
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return DirectoryLock{};
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            return fail("Папка {} уже занята другим процессом", quoted_path(directory));
        }
        return DirectoryLock{};
    }
    return DirectoryLock(std::move(fd));
}

} // namespace varnis
