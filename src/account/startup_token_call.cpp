/*
 * Runs start-up token-store calls on detached threads and lets later callers block until every
 * call has finished. A mutex-guarded counter rises before each thread starts and falls when its
 * call returns. The condition variable then wakes any waiters.
 */
#include "account/startup_token_call.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnis {

namespace {

struct PendingCall {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

PendingCall& pending() {
    static PendingCall state;
    return state;
}

void finish() {
    PendingCall& state = pending();
    {
        const std::lock_guard lock(state.mutex);
        // The counter is decremented under the lock before notifying, so a waiter's predicate sees
        // the new count.
        --state.running;
    }
    state.done.notify_all();
}

} // namespace

void start_startup_token_call(std::function<void()> call) {
    {
        const std::lock_guard lock(pending().mutex);
        // The counter is raised before the thread exists, so a wait that starts right after this
        // call already sees the call as running.
        ++pending().running;
    }
    auto body = [call = std::move(call)] {
        call();
        finish();
    };
    try {
        std::thread(body).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the call is made here, as it always was.
        body();
    }
}

void wait_for_startup_token_call() {
    PendingCall& state = pending();
    std::unique_lock lock(state.mutex);
    state.done.wait(lock, [&] { return state.running == 0; });
}

} // namespace varnis
