#pragma once

#include <cstddef>
#include <functional>

namespace varnis {

// Stack of a connection thread: a server keeps one per open connection, and
// the default 8 MiB each makes a few hundred idle peers cost gigabytes of
// address space.
#ifdef __SANITIZE_ADDRESS__
inline constexpr std::size_t kConnectionThreadStackBytes = 1024 * 1024;
#else
inline constexpr std::size_t kConnectionThreadStackBytes = 256 * 1024;
#endif

// Runs `body` on a new detached thread with a stack of `stack_bytes`; false
// when the thread cannot be started (`body` is then not run).
bool start_detached_thread(std::function<void()> body,
                           std::size_t stack_bytes = kConnectionThreadStackBytes);

} // namespace varnis
