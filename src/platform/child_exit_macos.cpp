/*
 * Waits for `child` to end or `deadline` to pass, reaping it if it ends: a kqueue exit filter
 * wakes the wait early, and waitpid with WNOHANG decides the outcome on each pass. Gives the wait
 * status, an empty optional on timeout, or an error text.
 */
#include "platform/child_exit.h"

#include <sys/event.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/posix_io.h"
#include "core/unique_fd.h"

namespace varnis::platform {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Result<std::optional<int>> await_child_exit(pid_t child, Clock::time_point deadline) {
    int status = 0;
    const auto opened = sys::kqueue();
    if (!opened) {
        return fail(os_error_text(opened.error()));
    }
    const UniqueFd& queue = *opened;
    struct kevent change {};
    // One-shot: once the exit fires it is removed, and any later wait just sleeps to the deadline.
    EV_SET(&change, static_cast<uintptr_t>(child), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
           nullptr);
    // ESRCH: the child has already ended, and the reap below finds it.
    if (const auto ec = sys::kevent_change(queue.get(), change);
        ec && ec != std::errc::no_such_process) {
        return fail(os_error_text(ec));
    }
    for (;;) {
        const auto done = sys::waitpid(child, status, WNOHANG);
        if (!done) {
            return fail(os_error_text(done.error()));
        }
        if (*done != 0) {
            return std::optional<int>(status);
        }
        // A deadline already past gives zero, so it times out before any wait.
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        if (left == Clock::duration::zero()) {
            return std::optional<int>();
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
        struct kevent fired {};
        // Whether the exit fired or the wait timed out, the loop returns to waitpid, which alone
        // decides.
        if (const auto waited = sys::kevent_wait(queue.get(), fired, timeout); !waited) {
            return fail(os_error_text(waited.error()));
        }
    }
}

} // namespace varnis::platform
