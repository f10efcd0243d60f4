/*
 * A deque of jobs behind a mutex, with a condition variable. post appends a job and wakes one
 * runner. run takes jobs in posting order and calls each one outside the lock, so a job may post
 * more. quit sets a flag that run checks before the queue, so jobs still queued are never run.
 */
#include "shell/headless/main_loop.h"

namespace varnis::headless {

void MainLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

int MainLoop::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quitting_ || !jobs_.empty(); });
            if (quitting_) {
                return status_;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void MainLoop::quit(int status) {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        status_ = status;
    }
    wake_.notify_all();
}

} // namespace varnis::headless
