#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace varnis {

// Beyond this many helpers, a task's one thread that puts their parts in
// order is what it waits for.
inline constexpr std::size_t kMostHelperThreads = 7;

// The threads a task split in parts may use beside its own: the processors
// this process may run on, less the one it runs on, at most `most`.
std::size_t spare_processors(std::size_t most = kMostHelperThreads);

// Runs `work(0)` .. `work(count - 1)` on helper threads while the caller
// takes the results in order with `take_next`. A part the helpers have not
// started yet when it is wanted is run by the caller itself, so the work
// also ends without helpers (none could be started). The helpers keep at
// most `lead` parts ahead of the caller, so results waiting to be taken hold
// little memory. `work` gets the part's number and the running thread's own
// `Scratch` (default-made for each thread), where it may keep buffers from
// one part to the next instead of taking them from the heap every time: the
// heap is one for all threads, and its lock is what they would wait on. `work`
// must not throw. Going away, it waits for the parts under way and starts no
// more.
template <typename T, typename Scratch = std::monostate> class OrderedWork {
public:
    OrderedWork(std::size_t count, std::size_t helpers, std::size_t lead,
                std::function<T(std::size_t, Scratch&)> work)
        : work_(std::move(work)), results_(count), lead_(lead == 0 ? 1 : lead) {
        // Room first: nothing may fail once a helper runs.
        helpers_.reserve(std::min(helpers, count));
        for (std::size_t i = 0; i < helpers && i < count; ++i) {
            try {
                helpers_.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break; // the caller does the rest
            }
        }
    }
    ~OrderedWork() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        for (auto& helper : helpers_) {
            helper.join();
        }
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // The next part's result; only while parts are left.
    T take_next() {
        std::unique_lock lock(mutex_);
        const std::size_t index = taken_++;
        if (index == started_) {
            ++started_;
            lock.unlock();
            room_.notify_one(); // the helpers may run one further ahead
            return work_(index, scratch_);
        }
        ready_.wait(lock, [&] { return results_[index].has_value(); });
        T result = std::move(*results_[index]);
        results_[index].reset();
        lock.unlock();
        room_.notify_one();
        return result;
    }

private:
    void help() {
        Scratch scratch;
        for (;;) {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] {
                return stopped_ || started_ >= results_.size() || started_ < taken_ + lead_;
            });
            if (stopped_ || started_ >= results_.size()) {
                return;
            }
            const std::size_t index = started_++;
            lock.unlock();
            T result = work_(index, scratch);
            lock.lock();
            const bool wanted = taken_ == index + 1; // the caller waits for it
            results_[index] = std::move(result);
            lock.unlock();
            if (wanted) {
                ready_.notify_one();
            }
        }
    }

    std::function<T(std::size_t, Scratch&)> work_;
    Scratch scratch_;
    std::mutex mutex_;
    // The caller waits for its part on `ready_`, helpers for room ahead on
    // `room_`.
    std::condition_variable ready_;
    std::condition_variable room_;
    std::vector<std::optional<T>> results_;
    std::size_t lead_;
    std::size_t started_ = 0;
    std::size_t taken_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace varnis
