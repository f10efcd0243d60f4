/*
 * Tests TransferMeter, which keeps a running byte total and derives a recent speed from the
 * arrivals of the last second. Every time is given from a fixed start instant, so each case is
 * exact. The first test replays arrival sequences and compares the speed at a chosen moment. The
 * second has four threads call arrived at once and checks that no byte goes missing.
 */
#include "installer/transfer_meter.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnis {
namespace {

using Clock = TransferMeter::Clock;
using std::chrono::milliseconds;

TEST(TransferMeterTest, SpeedFollowsTheLastSecondOfArrivals) {
    const Clock::time_point start{};
    struct Arrival {
        int at_ms;
        std::uint64_t bytes;
    };
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        int now_ms;
        // Bytes over seconds, both as the window has them.
        double expected;
    };
    // The expected speeds fit 100 ms slots. In "older than a second", the window at 2050 ms runs
    // from 1100 ms, which is 0.95 s, so the 500 ms arrival has dropped out. At 1050 ms, the 50 ms
    // slot is reused and its 100 bytes are replaced.
    const std::vector<Case> cases = {
        {"under the least time", {{10, 1000}}, 20, 1000 / 0.05},
        {"within the first second", {{50, 1000}, {150, 1000}}, 200, 2000 / 0.2},
        {"older than a second", {{500, 1000}, {1550, 2000}}, 2050, 2000 / 0.95},
        {"a slot used again a second later", {{50, 100}, {1050, 300}}, 1050, 300 / 0.95},
        {"nothing for a second", {{50, 100}}, 1150, 0},
        {"same slot adds up", {{1210, 100}, {1290, 200}}, 1299, 300 / 0.999},
    };
    for (const auto& c : cases) {
        TransferMeter meter(start);
        std::uint64_t total = 0;
        for (const auto& arrival : c.arrivals) {
            total += arrival.bytes;
            // arrived returns the total so far, including this chunk.
            EXPECT_EQ(meter.arrived(arrival.bytes, start + milliseconds(arrival.at_ms)), total)
                << c.name;
        }
        EXPECT_EQ(meter.received(), total) << c.name;
        // Within 1 byte per second, since the meter's speed is an integer.
        EXPECT_NEAR(static_cast<double>(meter.recent_speed(start + milliseconds(c.now_ms))),
                    c.expected, 1.0)
            << c.name;
    }
}

// The four transfers count their chunks at once: none is lost.
TEST(TransferMeterTest, ArrivalsFromSeveralThreadsAllCount) {
    const Clock::time_point start{};
    TransferMeter meter(start);
    constexpr int kThreads = 4;
    constexpr int kChunks = 50'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&meter, start, t] {
            for (int i = 0; i < kChunks; ++i) {
                // Two slots, so a slot's start and its additions race too.
                (void)meter.arrived(3, start + milliseconds(450 + 100 * ((i + t) % 2)));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 3 × 4 × 50,000 = 600,000 bytes. All of them arrive at 450 or 550 ms, within the first 600
    // ms, so the speed is the total over 0.6 s, about 1,000,000 bytes per second.
    constexpr std::uint64_t kTotal = 3ULL * kThreads * kChunks;
    EXPECT_EQ(meter.received(), kTotal);
    EXPECT_NEAR(static_cast<double>(meter.recent_speed(start + milliseconds(600))),
                static_cast<double>(kTotal) / 0.6, 1.0);
}

} // namespace
} // namespace varnis
