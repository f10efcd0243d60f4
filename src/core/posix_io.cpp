#include "core/posix_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace varnis {

std::string os_error_text(int errno_value) {
    return fmt::format("{} (os error {})", std::strerror(errno_value), errno_value);
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

} // namespace varnis

namespace varnis::sys {

namespace {

// Makes `call` (which returns -1 and sets errno on failure) again while a
// signal interrupts it.
template <typename Call> auto retried(Call call) -> SysResult<decltype(call())> {
    for (;;) {
        const auto result = call();
        if (result >= 0) {
            return result;
        }
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
}

// A wait with a timeout: a signal ends it as the timeout would.
template <typename Call> SysResult<int> waited(Call call) {
    const int count = call();
    if (count >= 0) {
        return count;
    }
    if (errno != EINTR) {
        return std::unexpected(last_error());
    }
    return 0;
}

SysResult<std::size_t> counted(SysResult<ssize_t> result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return static_cast<std::size_t>(*result);
}

SysResult<UniqueFd> owned(SysResult<int> fd) {
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return UniqueFd(*fd);
}

class WriteZeroCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "write"; }
    std::string message(int) const override { return "failed to write whole buffer"; }
};

} // namespace

std::error_code last_error() {
    return errno_code(errno);
}

std::error_code errno_code(int value) {
    return {value, std::generic_category()};
}

std::error_code write_zero_error() {
    static const WriteZeroCategory category;
    return {1, category};
}

SysResult<UniqueFd> open(const char* path, int flags, mode_t mode) {
    return owned(retried([&] { return ::open(path, flags, mode); }));
}

SysResult<UniqueFd> open_at(int dir, const char* name, int flags, mode_t mode) {
    return owned(retried([&] { return ::openat(dir, name, flags, mode); }));
}

SysResult<std::size_t> read(int fd, void* buffer, std::size_t length) {
    return counted(retried([&] { return ::read(fd, buffer, length); }));
}

SysResult<std::size_t> write(int fd, const void* data, std::size_t length) {
    return counted(retried([&] { return ::write(fd, data, length); }));
}

SysResult<std::size_t> recv(int fd, void* buffer, std::size_t length, int flags) {
    return counted(retried([&] { return ::recv(fd, buffer, length, flags); }));
}

namespace {

template <typename Call> std::error_code put_all(std::string_view bytes, Call call) {
    while (!bytes.empty()) {
        const auto put = counted(retried([&] { return call(bytes); }));
        if (!put) {
            return put.error();
        }
        if (*put == 0) {
            return write_zero_error();
        }
        bytes.remove_prefix(*put);
    }
    return {};
}

} // namespace

std::error_code write_all(int fd, std::string_view bytes) {
    return put_all(bytes,
                   [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

std::error_code send_all(int fd, std::string_view bytes, int flags) {
    return put_all(bytes, [fd, flags](std::string_view rest) {
        return ::send(fd, rest.data(), rest.size(), flags);
    });
}

std::error_code pread_all(int fd, char* buffer, std::size_t length, off_t offset) {
    while (length > 0) {
        const auto got = counted(retried([&] { return ::pread(fd, buffer, length, offset); }));
        if (!got) {
            return got.error();
        }
        if (*got == 0) {
            return errno_code(EIO);
        }
        buffer += *got;
        length -= *got;
        offset += static_cast<off_t>(*got);
    }
    return {};
}

SysResult<UniqueFd> accept(int listener, int flags) {
    return owned(retried([&] { return ::accept4(listener, nullptr, nullptr, flags); }));
}

std::error_code flock(int fd, int operation) {
    const auto locked = retried([&] { return ::flock(fd, operation); });
    return locked ? std::error_code() : locked.error();
}

SysResult<struct stat> fstat(int fd) {
    struct stat info {};
    const auto done = retried([&] { return ::fstat(fd, &info); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return info;
}

SysResult<struct stat> fstat_at(int dir, const char* name, int flags) {
    struct stat info {};
    const auto done = retried([&] { return ::fstatat(dir, name, &info, flags); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return info;
}

std::error_code access_at(int dir, const char* name, int mode, int flags) {
    const auto allowed = retried([&] { return ::faccessat(dir, name, mode, flags); });
    return allowed ? std::error_code() : allowed.error();
}

SysResult<pid_t> waitpid(pid_t child, int& status, int options) {
    return retried([&] { return ::waitpid(child, &status, options); });
}

SysResult<int> poll(pollfd* fds, nfds_t count, int timeout_ms) {
    const auto ready = waited([&] { return ::poll(fds, count, timeout_ms); });
    if (ready && *ready == 0) {
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
        }
    }
    return ready;
}

#ifdef __APPLE__
SysResult<int> kevent_wait(int queue, struct kevent& fired, const timespec& timeout) {
    return waited([&] { return ::kevent(queue, nullptr, 0, &fired, 1, &timeout); });
}
#else
SysResult<int> take_pending_signal(const sigset_t& set) {
    const timespec no_wait{};
    return retried([&] { return ::sigtimedwait(&set, nullptr, &no_wait); });
}
#endif

} // namespace varnis::sys
