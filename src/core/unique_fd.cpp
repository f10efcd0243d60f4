/*
 * Closes the owned descriptor when it is replaced, or on request with the close failure reported.
 */
#include "core/unique_fd.h"

#include <unistd.h>

#include <cerrno>

#include "core/posix_io.h"

namespace varnis {

void UniqueFd::reset(int fd) noexcept {
    const int kept = errno;
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    errno = kept;
}

std::error_code UniqueFd::close() noexcept {
    // Emptied before closing, so a failed close still leaves nothing held.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) {
        return sys::last_error();
    }
    return {};
}

} // namespace varnis
