/*
 * Holds an exclusive, non-blocking flock on an open folder descriptor, released by unlock or when
 * a lock is replaced by move assignment.
 */
#include "core/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include "core/posix_io.h"
#include "core/quoted_path.h"

namespace varnis {

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    // Self-move is skipped: unlocking first would drop the very lock being kept.
    if (this != &other) {
        unlock();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

void DirectoryLock::unlock() noexcept {
    if (fd_) {
        // Nothing to do when it fails: the close below still lets go of
        // this process's copy.
        (void)sys::flock(fd_.get(), LOCK_UN);
        fd_.reset();
    }
}

Result<DirectoryLock> lock_directory(const std::filesystem::path& directory) {
    auto fd = sys::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (!fd) {
        // A folder that cannot be opened, or a flock failure other than contention, gives an empty
        // lock without an error, and the caller goes on unlocked.
        return DirectoryLock{};
    }
    if (const auto ec = sys::flock(fd->get(), LOCK_EX | LOCK_NB)) {
        // Only a lock held elsewhere is reported as the folder being busy.
        if (ec == std::errc::operation_would_block) {
            return fail("Папка {} уже занята другим процессом", quoted_path(directory));
        }
        return DirectoryLock{};
    }
    return DirectoryLock(std::move(*fd));
}

} // namespace varnis
