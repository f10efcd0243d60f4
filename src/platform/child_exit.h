#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "core/error_message.h"

namespace varnis::platform {

// Waits until `child` has ended, but not past `deadline`, and reaps it. The
// wait status, or nullopt when the deadline came first (the child is left
// running and unreaped); the error is the system's text. Woken by the
// child's end itself, not by polling on a timer.
Result<std::optional<int>> await_child_exit(pid_t child,
                                            std::chrono::steady_clock::time_point deadline);

} // namespace varnis::platform
