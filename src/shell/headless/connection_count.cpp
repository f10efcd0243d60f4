/*
 * Keeps two counters behind one mutex: running_ for connections being served and waiting_ for
 * those among them blocked on a command's answer. Each change wakes every waiter on the shared
 * condition variable, and both wait methods re-check their predicate under the lock.
 */
#include "shell/headless/connection_count.h"

namespace varnis::headless {

void ConnectionCount::started() {
    add(running_, true);
}

void ConnectionCount::finished() {
    add(running_, false);
}

void ConnectionCount::waiting() {
    add(waiting_, true);
}

void ConnectionCount::answered() {
    add(waiting_, false);
}

void ConnectionCount::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
}

void ConnectionCount::wait_only_waiting(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return running_ <= waiting_; });
}

void ConnectionCount::add(std::size_t& counter, bool up) {
    {
        const std::lock_guard lock(mutex_);
        counter = up ? counter + 1 : counter - 1;
    }
    // The notify comes after the lock is released, so a woken waiter does not at once block on the
    // mutex again.
    changed_.notify_all();
}

} // namespace varnis::headless
