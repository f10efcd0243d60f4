/*
 * Runs background tasks on jthreads kept in a mutex-guarded list of slots. Each task's thread runs
 * its body and then marks its slot done under the same mutex. start and running_tasks first erase
 * done slots, which joins their threads. The destructor takes all slots out under the lock, asks
 * each thread to stop and lets the list's destruction join them. sleep_for waits for a duration
 * unless the token's stop comes first.
 */
#include "core/task_runtime.h"

namespace varnis {

TaskRuntime::~TaskRuntime() {
    std::list<Slot> slots;
    {
        std::lock_guard lock(mutex_);
        // Joining happens outside the lock, because a finishing thread needs mutex_ to mark itself
        // done; joining while holding it would deadlock.
        slots.swap(slots_);
    }
    for (auto& slot : slots) {
        slot.thread.request_stop();
    }
    // jthread joins on destruction.
}

TaskRuntime& TaskRuntime::shared() {
    // Never destroyed: detached tasks may still run while the process exits.
    static auto* runtime = new TaskRuntime();
    return *runtime;
}

void TaskRuntime::start(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    auto& slot = slots_.emplace_back();
    // List nodes never move, so this pointer stays valid across later inserts, erases and the
    // destructor's swap.
    Slot* self = &slot;
    slot.thread = std::jthread([this, self, body = std::move(body)](std::stop_token token) {
        body(token);
        // start holds mutex_ until the jthread is stored, so done cannot be set before the slot is
        // complete.
        std::lock_guard done_lock(mutex_);
        self->done = true;
    });
}

void TaskRuntime::reap_finished_locked() {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->done) {
            // The thread has left its body; joining is immediate.
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t TaskRuntime::running_tasks() {
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    return slots_.size();
}

bool sleep_for(std::chrono::nanoseconds duration, std::stop_token token) {
    if (!token.stop_possible()) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate is always false, so only a stop request or the timeout ends the wait; spurious
    // wakeups do not.
    cv.wait_for(lock, token, duration, [] { return false; });
    // True when the full duration passed; false when a stop cut it short.
    return !token.stop_requested();
}

} // namespace varnis
