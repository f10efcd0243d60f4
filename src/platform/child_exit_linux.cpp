/*
 * Waits for a child process to end before a deadline on Linux. It uses a pidfd that poll can wait
 * on where the kernel has one, and otherwise falls back to polling waitpid with growing sleeps.
 * Both paths reap with WNOHANG and return nullopt once the deadline passes.
 */
#include "platform/child_exit.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/posix_io.h"
#include "core/unique_fd.h"

namespace varnis::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Rounding up keeps a deadline 0.4 ms away as a 1 ms wait instead of a premature timeout. The 60 s
// cap keeps the value in an int, and longer waits simply loop.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

} // namespace

Result<std::optional<int>> await_child_exit(pid_t child, Clock::time_point deadline) {
    int status = 0;
    // A pidfd becomes readable when the child ends.
    if (const auto pidfd = sys::pidfd_open(child)) {
        for (;;) {
            // waitpid runs before each poll, so a child that has already ended returns at once.
            // Every wake-up, whether readable or timed out, loops back here.
            const auto done = sys::waitpid(child, status, WNOHANG);
            if (!done) {
                return fail(os_error_text(done.error()));
            }
            if (*done != 0) {
                return std::optional<int>(status);
            }
            const int wait_ms = milliseconds_until(deadline);
            if (wait_ms == 0) {
                return std::optional<int>();
            }
            pollfd fd{pidfd->get(), POLLIN, 0};
            if (const auto polled = sys::poll(&fd, 1, wait_ms); !polled) {
                return fail(os_error_text(polled.error()));
            }
        }
    }
    // Kernels before 5.3: look again after waits that start short and grow.
    auto pause = std::chrono::microseconds(20);
    // Reached when pidfd_open fails.
    for (;;) {
        const auto done = sys::waitpid(child, status, WNOHANG);
        if (!done) {
            return fail(os_error_text(done.error()));
        }
        if (*done != 0) {
            return std::optional<int>(status);
        }
        if (Clock::now() >= deadline) {
            return std::optional<int>();
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 20 µs (20, 40, … 1280) and then stays at 2000 µs.
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

} // namespace varnis::platform
