#include "installer/speed_limit.h"

#include <cstdint>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

namespace varnis {
namespace {

struct LimitCase {
    const char* name;
    std::uint64_t received;
    double elapsed;
    std::uint64_t limit_kbps;
    SpeedLimitStep expected;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

const LimitCase kCases[] = {
    {"no_limit", 10'000'000, 1.0, 0, {}},
    {"below_the_limit", 50UL * 1024, 1.0, 100, {.limit_bps = 102'400}},
    {"exactly_at_the_limit", 102'400, 1.0, 100, {.limit_bps = 102'400}},
    // 204,800 bytes at 100 KiB/s are due at 2 s: 1 s early.
    {"far_ahead_waits_the_longest",
     204'800,
     1.0,
     100,
     {.sleep_seconds = 0.25, .throttled = true, .limit_bps = 102'400}},
    // Due at 1.1 s, 0.1 s from now.
    {"a_little_ahead_waits_the_difference",
     112'640,
     1.0,
     100,
     {.sleep_seconds = 112'640.0 / 102'400.0 - 1.0, .throttled = true, .limit_bps = 102'400}},
    // Ahead, but by no more than 2 ms: held at the limit without a sleep.
    {"a_tiny_wait_is_skipped",
     102'500,
     1.0,
     100,
     {.sleep_seconds = 0, .throttled = true, .limit_bps = 102'400}},
    // At first the elapsed time counts as 0.05 s: 10 KiB then is 200 KiB/s.
    {"least_elapsed_time",
     10UL * 1024,
     0.0,
     100,
     {.sleep_seconds = 0.05, .throttled = true, .limit_bps = 102'400}},
    {"limit_too_large_for_bytes", kMax, 1.0, kMax / 1000, {.limit_bps = kMax}},
    {"speed_too_large_for_the_type",
     kMax,
     0.0,
     1,
     {.sleep_seconds = 0.25, .throttled = true, .limit_bps = 1024}},
};

class SpeedLimitStepTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SpeedLimitStepTest, FollowsTheLimitRule) {
    const auto& c = GetParam();
    const auto step = speed_limit_step(c.received, c.elapsed, c.limit_kbps);
    EXPECT_NEAR(step.sleep_seconds, c.expected.sleep_seconds, 1e-9);
    EXPECT_EQ(step.throttled, c.expected.throttled);
    EXPECT_EQ(step.limit_bps, c.expected.limit_bps);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeedLimitStepTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace varnis
