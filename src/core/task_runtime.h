#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace varnis {

template <typename T> class JoinHandle {
public:
    JoinHandle() = default;
    explicit JoinHandle(std::future<T> future) : future_(std::move(future)) {}

    // Waits for the task and returns its value.
    T join() { return future_.get(); }

    bool finished() const {
        return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    bool valid() const { return future_.valid(); }

private:
    std::future<T> future_;
};

// The launcher's async run time: every task gets a thread of its own. Tasks
// block on network and disk I/O and may wait for tasks they spawn, so a fixed
// pool could starve itself; the launcher runs a handful of tasks at a time,
// bounded elsewhere by semaphores.
class TaskRuntime {
public:
    TaskRuntime() = default;
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    // Asks every task still running to stop and waits for them.
    ~TaskRuntime();

    // The run time shared by the whole process.
    static TaskRuntime& shared();

    // Starts `task` on its own thread; `task` may take a std::stop_token.
    template <typename F> auto spawn(F&& task) {
        using R = decltype(invoke_task(task, std::stop_token{}));
        auto packaged = std::make_shared<std::packaged_task<R(std::stop_token)>>(
            [task = std::forward<F>(task)](std::stop_token token) mutable {
                return invoke_task(task, token);
            });
        JoinHandle<R> handle(packaged->get_future());
        start([packaged](std::stop_token token) { (*packaged)(token); });
        return handle;
    }

    // Starts `task` and forgets it: nothing waits for it or cancels it before
    // the run time itself ends.
    template <typename F> void spawn_detached(F&& task) { (void)spawn(std::forward<F>(task)); }

    std::size_t running_tasks();

private:
    template <typename F> static auto invoke_task(F& task, std::stop_token token) {
        if constexpr (std::is_invocable_v<F&, std::stop_token>) {
            return task(token);
        } else {
            (void)token;
            return task();
        }
    }

    struct Slot {
        std::jthread thread;
        bool done = false;
    };

    void start(std::function<void(std::stop_token)> body);
    void reap_finished_locked();

    std::mutex mutex_;
    std::list<Slot> slots_;
};

// Runs `body` on up to `count` workers at once, the calling thread being one
// of them, and returns when every one has returned. When no thread can be had
// for another task, fewer run, so `body` takes its work from a shared queue
// until none is left rather than a share of its own.
template <typename F> void run_workers(std::size_t count, F&& body) {
    std::vector<JoinHandle<void>> handles;
    try {
        for (std::size_t i = 1; i < count; ++i) {
            handles.push_back(TaskRuntime::shared().spawn([&body] { body(); }));
        }
    } catch (const std::exception&) {
        // No thread for another worker: those started and this one do the rest.
    }
    if (count > 0) {
        body();
    }
    for (auto& handle : handles) {
        try {
            handle.join();
        } catch (const std::exception&) {
            // A worker that failed left what it had not taken to the others.
        }
    }
}

// Sleeps for `duration` unless `token` asks the task to stop first; returns
// false when it was woken by a stop request.
bool sleep_for(std::chrono::nanoseconds duration, std::stop_token token = {});

} // namespace varnis
