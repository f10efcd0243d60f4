/*
 * Wraps POSIX system calls so that each reports failure as a std::error_code or std::expected
 * instead of -1 and errno. A few small helpers shape every wrapper: retried repeats a call a
 * signal interrupted, waited turns an interrupted timed wait into zero events, counted converts
 * byte counts, owned hands a new descriptor to UniqueFd, done keeps only the error, and filled
 * returns a struct that the call wrote. errno is read into a code inside these helpers right after
 * the failing call, before any other call can change it.
 */
#include "core/posix_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifndef __APPLE__
#include <sched.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace varnis {

std::string os_error_text(int errno_value) {
    return fmt::format("{} (os error {})", std::strerror(errno_value), errno_value);
}

std::string os_error_text(const std::error_code& ec) {
    // Only codes that carry an errno number get strerror text; codes of other categories, such as
    // the one write_zero_error uses, keep their own message.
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
        // Any non-negative result is success, which covers descriptors, byte counts, offsets and
        // pids alike.
        if (result >= 0) {
            return result;
        }
        // Only EINTR repeats; errno becomes a code at once, before another call can overwrite it.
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
    // An interrupted wait reports zero ready, as a timeout does; the caller works out the time
    // left instead of the full timeout starting again here.
    return 0;
}

SysResult<std::size_t> counted(SysResult<ssize_t> result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    // The value is non-negative here, since retried returns only results of 0 or more, so the cast
    // cannot wrap.
    return static_cast<std::size_t>(*result);
}

SysResult<UniqueFd> owned(SysResult<int> fd) {
    if (!fd) {
        return std::unexpected(fd.error());
    }
    // Ownership of the descriptor passes to the returned UniqueFd.
    return UniqueFd(*fd);
}

// The outcome of a call that returns nothing but its failure.
std::error_code done(SysResult<int> result) {
    // The integer a successful call returns is dropped.
    return result ? std::error_code() : result.error();
}

// What a call fills in for its caller: the call is given the record to fill.
template <typename Record, typename Call> SysResult<Record> filled(Call call) {
    // Value-initialised so the record is zeroed before the call fills it; a call repeated after
    // EINTR fills the same record again.
    Record record{};
    const auto result = retried([&] { return call(record); });
    if (!result) {
        return std::unexpected(result.error());
    }
    return record;
}

// A category of its own, so the error names a short write rather than any errno value; its single
// code is 1.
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
    // One static category object, since error categories compare by address.
    static const WriteZeroCategory category;
    return {1, category};
}

SysResult<UniqueFd> open(const char* path, int flags, mode_t mode) {
    return owned(retried([&] { return ::open(path, flags, mode); }));
}

SysResult<UniqueFd> open_at(int dir, const char* name, int flags, mode_t mode) {
    return owned(retried([&] { return ::openat(dir, name, flags, mode); }));
}

#ifndef __APPLE__
SysResult<UniqueFd> open_at2(int dir, const char* path, const open_how& how) {
#ifdef SYS_openat2
    // openat2 is called by its number, with the structure's size passed so the kernel knows which
    // fields the caller filled.
    return owned(retried(
        [&] { return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how)); }));
#else
    (void)dir, (void)path, (void)how;
    // Headers without the call's number report ENOSYS, as an older kernel would.
    return std::unexpected(errno_code(ENOSYS));
#endif
}
#endif

SysResult<struct stat> stat(const char* path) {
    return filled<struct stat>([&](struct stat& info) { return ::stat(path, &info); });
}

SysResult<struct stat> lstat(const char* path) {
    return filled<struct stat>([&](struct stat& info) { return ::lstat(path, &info); });
}

SysResult<struct stat> fstat(int fd) {
    return filled<struct stat>([&](struct stat& info) { return ::fstat(fd, &info); });
}

SysResult<struct stat> fstat_at(int dir, const char* name, int flags) {
    return filled<struct stat>(
        [&](struct stat& info) { return ::fstatat(dir, name, &info, flags); });
}

SysResult<struct statfs> statfs(const char* path) {
    return filled<struct statfs>([&](struct statfs& info) { return ::statfs(path, &info); });
}

// Checked against the real user ID, not the effective one.
std::error_code access(const char* path, int mode) {
    return done(retried([&] { return ::access(path, mode); }));
}

std::error_code access_at(int dir, const char* name, int mode, int flags) {
    return done(retried([&] { return ::faccessat(dir, name, mode, flags); }));
}

std::error_code mkdir_at(int dir, const char* name, mode_t mode) {
    return done(retried([&] { return ::mkdirat(dir, name, mode); }));
}

std::error_code unlink(const char* path) {
    return done(retried([&] { return ::unlink(path); }));
}

std::error_code unlink_at(int dir, const char* name, int flags) {
    return done(retried([&] { return ::unlinkat(dir, name, flags); }));
}

std::error_code rename(const char* from, const char* to) {
    return done(retried([&] { return ::rename(from, to); }));
}

std::error_code rename_at(int from_dir, const char* from, int to_dir, const char* to) {
    return done(retried([&] { return ::renameat(from_dir, from, to_dir, to); }));
}

std::error_code fchmod(int fd, mode_t mode) {
    return done(retried([&] { return ::fchmod(fd, mode); }));
}

std::error_code fsync(int fd) {
    return done(retried([&] { return ::fsync(fd); }));
}

std::error_code ftruncate(int fd, off_t length) {
    return done(retried([&] { return ::ftruncate(fd, length); }));
}

SysResult<off_t> lseek(int fd, off_t offset, int whence) {
    return retried([&] { return ::lseek(fd, offset, whence); });
}

SysResult<int> fcntl(int fd, int command, int argument) {
    return retried([&] { return ::fcntl(fd, command, argument); });
}

SysResult<PipeEnds> pipe() {
    int fds[2];
#ifdef __linux__
    // pipe2 sets close-on-exec as the pipe is made, leaving no moment at which a child could
    // inherit the ends.
    if (const auto made = retried([&] { return ::pipe2(fds, O_CLOEXEC); }); !made) {
        return std::unexpected(made.error());
    }
    return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
#else
    // Elsewhere a plain pipe is followed by setting FD_CLOEXEC on each end in turn.
    if (const auto made = retried([&] { return ::pipe(fds); }); !made) {
        return std::unexpected(made.error());
    }
    // The ends are wrapped before fcntl runs, so an early return below hands both descriptors to
    // UniqueFd rather than leaving them bare.
    PipeEnds ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
    for (const int fd : fds) {
        if (const auto set = fcntl(fd, F_SETFD, FD_CLOEXEC); !set) {
            return std::unexpected(set.error());
        }
    }
    return ends;
#endif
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
        // Each pass writes whatever remains; a short count trims the view and loops.
        const auto put = counted(retried([&] { return call(bytes); }));
        if (!put) {
            return put.error();
        }
        // Zero bytes taken with no error would loop forever, so it ends with write_zero_error.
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
        // The file ending before length bytes were read reports EIO, so a partly filled buffer
        // never comes back as success.
        if (*got == 0) {
            return errno_code(EIO);
        }
        buffer += *got;
        length -= *got;
        // pread takes the offset explicitly, so the descriptor's own position never moves; the
        // offset advances here instead.
        offset += static_cast<off_t>(*got);
    }
    return {};
}

SysResult<UniqueFd> socket(int domain, int type, int protocol) {
    return owned(retried([&] { return ::socket(domain, type, protocol); }));
}

std::error_code setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    return done(retried([&] { return ::setsockopt(fd, level, name, value, length); }));
}

std::error_code bind(int fd, const sockaddr* address, socklen_t length) {
    return done(retried([&] { return ::bind(fd, address, length); }));
}

std::error_code listen(int fd, int backlog) {
    return done(retried([&] { return ::listen(fd, backlog); }));
}

std::error_code getsockname(int fd, sockaddr* address, socklen_t& length) {
    return done(retried([&] { return ::getsockname(fd, address, &length); }));
}

std::error_code shutdown(int fd, int how) {
    return done(retried([&] { return ::shutdown(fd, how); }));
}

SysResult<UniqueFd> accept(int listener, int flags) {
    // No peer address is asked for; flags such as SOCK_CLOEXEC apply to the new descriptor.
    return owned(retried([&] { return ::accept4(listener, nullptr, nullptr, flags); }));
}

std::error_code flock(int fd, int operation) {
    const auto locked = retried([&] { return ::flock(fd, operation); });
    return locked ? std::error_code() : locked.error();
}

std::error_code kill(pid_t pid, int signal) {
    return done(retried([&] { return ::kill(pid, signal); }));
}

SysResult<pid_t> waitpid(pid_t child, int& status, int options) {
    return retried([&] { return ::waitpid(child, &status, options); });
}

SysResult<int> poll(pollfd* fds, nfds_t count, int timeout_ms) {
    const auto ready = waited([&] { return ::poll(fds, count, timeout_ms); });
    // When nothing was reported, revents are zeroed, so a caller scanning them after an
    // interrupted wait sees no event rather than whatever the array held before.
    if (ready && *ready == 0) {
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
        }
    }
    return ready;
}

#ifdef __APPLE__
SysResult<UniqueFd> kqueue() {
    return owned(retried([] { return ::kqueue(); }));
}

std::error_code kevent_change(int queue, const struct kevent& change) {
    return done(retried([&] { return ::kevent(queue, &change, 1, nullptr, 0, nullptr); }));
}

SysResult<int> kevent_wait(int queue, struct kevent& fired, const timespec& timeout) {
    return waited([&] { return ::kevent(queue, nullptr, 0, &fired, 1, &timeout); });
}
#else
SysResult<int> take_pending_signal(const sigset_t& set) {
    // A zero timeout makes sigtimedwait return at once; with no signal pending it fails with
    // EAGAIN, which retried passes on.
    const timespec no_wait{};
    return retried([&] { return ::sigtimedwait(&set, nullptr, &no_wait); });
}

SysResult<UniqueFd> pidfd_open(pid_t child) {
#ifdef SYS_pidfd_open
    // Called by its number for the same reason as openat2, with flags 0.
    return owned(retried([&] { return static_cast<int>(::syscall(SYS_pidfd_open, child, 0)); }));
#else
    (void)child;
    return std::unexpected(errno_code(ENOSYS));
#endif
}

SysResult<UniqueFd> inotify_init1(int flags) {
    return owned(retried([&] { return ::inotify_init1(flags); }));
}

SysResult<int> inotify_add_watch(int fd, const char* path, std::uint32_t mask) {
    return retried([&] { return ::inotify_add_watch(fd, path, mask); });
}

SysResult<std::size_t> allowed_processors() {
    // The affinity mask of the calling thread (pid 0); CPU_COUNT counts its set bits, so a process
    // limited by taskset gets the smaller number.
    const auto allowed =
        filled<cpu_set_t>([](cpu_set_t& set) { return ::sched_getaffinity(0, sizeof(set), &set); });
    if (!allowed) {
        return std::unexpected(allowed.error());
    }
    return static_cast<std::size_t>(CPU_COUNT(&*allowed));
}
#endif

SysResult<struct rlimit> getrlimit(int resource) {
    return filled<struct rlimit>(
        [&](struct rlimit& limit) { return ::getrlimit(resource, &limit); });
}

std::error_code setrlimit(int resource, const struct rlimit& limit) {
    return done(retried([&] { return ::setrlimit(resource, &limit); }));
}

} // namespace varnis::sys
