#pragma once

#include <chrono>
#include <thread>

namespace varnis::test {

// How often wait_until asks: soon enough that a test spends no noticeable
// time past the moment, rare enough that a question costing a round trip (a
// bridge call to the headless launcher, an X request, a log read) leaves the
// machine to the code under test.
inline constexpr std::chrono::milliseconds kWaitStep{10};

// The tests' one wait for what another thread or process brings about: asks
// `condition` until it holds or `timeout` has passed, and says whether it
// held. A limit is generous on purpose: only a fault reaches it, so a slow
// machine never fails a test that would pass.
template <typename Condition>
bool wait_until(Condition&& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
    return true;
}

} // namespace varnis::test
