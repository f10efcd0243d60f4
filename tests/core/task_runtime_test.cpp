/*
 * Checks TaskRuntime: join returns the task's value, tasks may block while joining their own
 * children, destroying the runtime stops tasks waiting in sleep_for, and finished tasks drop out
 * of the running count.
 */
#include "core/task_runtime.h"

#include <atomic>
#include <chrono>
#include <semaphore>
#include <vector>

#include <gtest/gtest.h>

namespace varnis {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntimeTest, JoinReturnsTheTaskValue) {
    TaskRuntime runtime;
    auto handle = runtime.spawn([] { return 42; });
    EXPECT_EQ(handle.join(), 42);
}

TEST(TaskRuntimeTest, TasksMayWaitForTasksTheySpawn) {
    TaskRuntime runtime;
    auto outer = runtime.spawn([&runtime] {
        std::vector<JoinHandle<int>> inner;
        inner.reserve(16);
        for (int i = 0; i < 16; ++i) {
            inner.push_back(runtime.spawn([i] { return i; }));
        }
        int sum = 0;
        for (auto& handle : inner) {
            sum += handle.join();
        }
        return sum;
    });
    // The sum of 0 through 15 is 120; the test finishes only if a task blocked in join does not
    // keep the tasks it spawned from running.
    EXPECT_EQ(outer.join(), 120);
}

TEST(TaskRuntimeTest, SemaphoreBoundsConcurrentTasks) {
    TaskRuntime runtime;
    std::counting_semaphore<4> slots(4);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::vector<JoinHandle<void>> handles;
    handles.reserve(12);
    for (int i = 0; i < 12; ++i) {
        handles.push_back(runtime.spawn([&] {
            slots.acquire();
            const int now = running.fetch_add(1) + 1;
            int seen = peak.load();
            // On failure compare_exchange_weak reloads seen, so the loop ends once peak holds now
            // or a larger count stored by another task.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(5ms);
            running.fetch_sub(1);
            slots.release();
        }));
    }
    for (auto& handle : handles) {
        handle.join();
    }
    EXPECT_LE(peak.load(), 4);
    EXPECT_GE(peak.load(), 1);
}

TEST(TaskRuntimeTest, DestructionStopsSleepingTasks) {
    std::atomic<bool> woke_by_stop{false};
    {
        TaskRuntime runtime;
        runtime.spawn_detached(
            [&](std::stop_token token) { woke_by_stop = !sleep_for(1h, token); });
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(woke_by_stop.load());
}

TEST(TaskRuntimeTest, FinishedTasksAreReaped) {
    TaskRuntime runtime;
    runtime.spawn([] {}).join();
    // The slot is released once the thread has left its body.
    for (int i = 0; i < 100 && runtime.running_tasks() != 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(runtime.running_tasks(), 0u);
}

TEST(TaskRuntimeTest, SleepWithoutStopRunsItsCourse) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleep_for(2ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);
}

} // namespace
} // namespace varnis
