#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef __APPLE__
#include <sys/event.h>
#endif

#include <cstddef>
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
namespace varnis::sys {

// errno, or the given value, as an error code of the generic category.
std::error_code last_error();
std::error_code errno_code(int value);

// What write_all reports when the system takes no byte of a write: "failed
// to write whole buffer".
std::error_code write_zero_error();

[[nodiscard]] SysResult<UniqueFd> open(const char* path, int flags, mode_t mode = 0);
[[nodiscard]] SysResult<UniqueFd> open_at(int dir, const char* name, int flags, mode_t mode = 0);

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

// A connection from the listening socket; accept4's `flags` (SOCK_CLOEXEC).
[[nodiscard]] SysResult<UniqueFd> accept(int listener, int flags);

[[nodiscard]] std::error_code flock(int fd, int operation);

// The metadata of an open file, or of `name` in the folder `dir` (`flags` as
// fstatat's: AT_SYMLINK_NOFOLLOW for the link itself).
[[nodiscard]] SysResult<struct stat> fstat(int fd);
[[nodiscard]] SysResult<struct stat> fstat_at(int dir, const char* name, int flags);

// Whether the real user may reach `name` in the folder `dir` as `mode`
// (R_OK, W_OK, X_OK) asks; `flags` as faccessat's.
[[nodiscard]] std::error_code access_at(int dir, const char* name, int mode, int flags = 0);

// The child's id, or 0 when WNOHANG found it still running.
[[nodiscard]] SysResult<pid_t> waitpid(pid_t child, int& status, int options);

// How many descriptors are ready; 0 after the timeout or a signal.
[[nodiscard]] SysResult<int> poll(pollfd* fds, nfds_t count, int timeout_ms);

#ifdef __APPLE__
// How many events of `queue` fired into `fired`; 0 after the timeout or a
// signal.
[[nodiscard]] SysResult<int> kevent_wait(int queue, struct kevent& fired, const timespec& timeout);
#else
// Takes one pending signal of `set` without waiting; EAGAIN when none is.
[[nodiscard]] SysResult<int> take_pending_signal(const sigset_t& set);
#endif

} // namespace varnis::sys
