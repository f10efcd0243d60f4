#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef __APPLE__
#include <sys/event.h>
#include <sys/mount.h>
#else
#include <linux/openat2.h>
#include <sys/statfs.h>
#endif

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "core/unique_fd.h"

namespace varnis {

template <typename T> using SysResult = std::expected<T, std::error_code>;

// The operating system's description of an error followed by its number, the
// form in which the launcher reports I/O failures: "No such file or directory
// (os error 2)". Codes of other categories give their own message.
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

} // namespace varnis

// One wrapper per system call, each with its failure as a value, so that the
// launcher has one rule for interrupted calls: a call that a signal
// interrupts (EINTR) is made again, with two exceptions. close(2) is never
// made again (see UniqueFd). A wait with a timeout (poll) comes back as one
// in which nothing happened, so that its caller, which loops anyway, works
// out the time left before it waits again.
//
// The launcher makes every call of the system through these, except:
// - close(2), made only by UniqueFd (see there for why it is never retried);
// - _exit(2), which ends the process at once, so no failure comes back to
//   be handled;
// - getpid(2) and geteuid(2), which cannot fail;
// - posix_spawn(3) and the pthread functions, which return their error
//   number instead of setting errno and are never interrupted;
// - the directory streams (opendir, fdopendir, readdir, dirfd, closedir):
//   the C library's buffered listing rather than one call each, whose
//   readdir ends a listing and fails alike, with a null entry;
// - realpath(3), confstr(3) and arc4random_buf(3), which are the C
//   library's alone.
namespace varnis::sys {

// errno, or the given value, as an error code of the generic category.
std::error_code last_error();
std::error_code errno_code(int value);

// What write_all reports when the system takes no byte of a write: "failed
// to write whole buffer".
std::error_code write_zero_error();

[[nodiscard]] SysResult<UniqueFd> open(const char* path, int flags, mode_t mode = 0);
[[nodiscard]] SysResult<UniqueFd> open_at(int dir, const char* name, int flags, mode_t mode = 0);

#ifndef __APPLE__
// The whole path resolved inside the kernel as `how` says (Linux 5.6 on;
// ENOSYS before).
[[nodiscard]] SysResult<UniqueFd> open_at2(int dir, const char* path, const open_how& how);
#endif

// A path's status (stat follows a final link, lstat does not), a
// descriptor's, or a name's below a folder (`flags` AT_SYMLINK_NOFOLLOW for
// the link itself).
[[nodiscard]] SysResult<struct stat> stat(const char* path);
[[nodiscard]] SysResult<struct stat> lstat(const char* path);
[[nodiscard]] SysResult<struct stat> fstat(int fd);
[[nodiscard]] SysResult<struct stat> fstat_at(int dir, const char* name, int flags);
// The file system that holds `path`.
[[nodiscard]] SysResult<struct statfs> statfs(const char* path);
// Whether the real user may use `path`, or `name` in the folder `dir`, as
// `mode` (R_OK, W_OK, X_OK) asks; `flags` as faccessat's.
[[nodiscard]] std::error_code access(const char* path, int mode);
[[nodiscard]] std::error_code access_at(int dir, const char* name, int mode, int flags = 0);

[[nodiscard]] std::error_code mkdir_at(int dir, const char* name, mode_t mode);
[[nodiscard]] std::error_code unlink(const char* path);
// `flags` AT_REMOVEDIR for an empty folder.
[[nodiscard]] std::error_code unlink_at(int dir, const char* name, int flags);
[[nodiscard]] std::error_code rename(const char* from, const char* to);
[[nodiscard]] std::error_code rename_at(int from_dir, const char* from, int to_dir, const char* to);

[[nodiscard]] std::error_code fchmod(int fd, mode_t mode);
[[nodiscard]] std::error_code fsync(int fd);
[[nodiscard]] std::error_code ftruncate(int fd, off_t length);
// The new position.
[[nodiscard]] SysResult<off_t> lseek(int fd, off_t offset, int whence);
// A command with an integer argument or none (F_GETFL, F_SETFL, F_SETFD, ...):
// what the command returns.
[[nodiscard]] SysResult<int> fcntl(int fd, int command, int argument = 0);

// Both ends of a new pipe, each closed on exec, so that no child started
// meanwhile keeps a copy that holds the pipe open.
struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};
[[nodiscard]] SysResult<PipeEnds> pipe();

// One call each: the count may be short (0 from read is the end of the file).
[[nodiscard]] SysResult<std::size_t> read(int fd, void* buffer, std::size_t length);
[[nodiscard]] SysResult<std::size_t> write(int fd, const void* data, std::size_t length);
[[nodiscard]] SysResult<std::size_t> recv(int fd, void* buffer, std::size_t length, int flags);

// Every byte, in as many calls as it takes.
[[nodiscard]] std::error_code write_all(int fd, std::string_view bytes);
[[nodiscard]] std::error_code send_all(int fd, std::string_view bytes, int flags);
// `length` bytes from `offset`, leaving the file's position as it was; a file
// that ends first fails with EIO.
[[nodiscard]] std::error_code pread_all(int fd, char* buffer, std::size_t length, off_t offset);

[[nodiscard]] SysResult<UniqueFd> socket(int domain, int type, int protocol);
[[nodiscard]] std::error_code setsockopt(int fd, int level, int name, const void* value,
                                         socklen_t length);
[[nodiscard]] std::error_code bind(int fd, const sockaddr* address, socklen_t length);
[[nodiscard]] std::error_code listen(int fd, int backlog);
// The address the socket is bound to, in `address` of `length` bytes (which
// the call sets to the address's own length).
[[nodiscard]] std::error_code getsockname(int fd, sockaddr* address, socklen_t& length);
[[nodiscard]] std::error_code shutdown(int fd, int how);

// A connection from the listening socket; accept4's `flags` (SOCK_CLOEXEC).
[[nodiscard]] SysResult<UniqueFd> accept(int listener, int flags);

[[nodiscard]] std::error_code flock(int fd, int operation);

[[nodiscard]] std::error_code kill(pid_t pid, int signal);

// The child's id, or 0 when WNOHANG found it still running.
[[nodiscard]] SysResult<pid_t> waitpid(pid_t child, int& status, int options);

// How many descriptors are ready; 0 after the timeout or a signal.
[[nodiscard]] SysResult<int> poll(pollfd* fds, nfds_t count, int timeout_ms);

#ifdef __APPLE__
[[nodiscard]] SysResult<UniqueFd> kqueue();
// Adds `change` to what `queue` watches, without waiting.
[[nodiscard]] std::error_code kevent_change(int queue, const struct kevent& change);
// How many events of `queue` fired into `fired`; 0 after the timeout or a
// signal.
[[nodiscard]] SysResult<int> kevent_wait(int queue, struct kevent& fired, const timespec& timeout);
#else
// Takes one pending signal of `set` without waiting; EAGAIN when none is.
[[nodiscard]] SysResult<int> take_pending_signal(const sigset_t& set);

// A descriptor that becomes readable when the child ends (Linux 5.3 on;
// ENOSYS before).
[[nodiscard]] SysResult<UniqueFd> pidfd_open(pid_t child);

[[nodiscard]] SysResult<UniqueFd> inotify_init1(int flags);
// The watch's descriptor.
[[nodiscard]] SysResult<int> inotify_add_watch(int fd, const char* path, std::uint32_t mask);

// How many processors this process may run on (taskset, a container's
// quota).
[[nodiscard]] SysResult<std::size_t> allowed_processors();
#endif

[[nodiscard]] SysResult<struct rlimit> getrlimit(int resource);
[[nodiscard]] std::error_code setrlimit(int resource, const struct rlimit& limit);

} // namespace varnis::sys
