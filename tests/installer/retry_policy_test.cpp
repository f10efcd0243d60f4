#include "installer/retry_policy.h"

#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace varnis {
namespace {

using namespace std::chrono_literals;
using Clock = RetryPolicy::Clock;

// The policy is told when each attempt ended; attempts here take no time.
class RetryPolicyTest : public ::testing::Test {
protected:
    // Attempts that find no server, one after another, each after the wait
    // the last one gave, from `start` on: the waits, and when the file gave
    // up.
    struct Run {
        std::vector<Clock::duration> waits;
        Clock::time_point gave_up;
    };
    static Run no_server_until_it_gives_up(RetryPolicy& policy, Clock::time_point start) {
        Run run;
        for (Clock::time_point now = start;;) {
            const auto wait = policy.after_failure(Setback::NoServer, now);
            if (!wait) {
                run.gave_up = now;
                return run;
            }
            run.waits.push_back(*wait);
            now += *wait;
        }
    }

    ServerReach reach_;
    const Clock::time_point t0_ = Clock::now();
};

// A server away for good: the waits grow to 30 s in all, uncounted, and the
// attempt that then finds no server is the last.
TEST_F(RetryPolicyTest, AServerAwayForGoodIsTriedForTheGraceTimeThenGivenUp) {
    RetryPolicy policy(reach_);
    const auto run = no_server_until_it_gives_up(policy, t0_);
    EXPECT_EQ(run.waits, (std::vector<Clock::duration>{1s, 2s, 4s, 8s, 15s}));
    EXPECT_EQ(run.gave_up - t0_, kUnreachableGrace);
    EXPECT_EQ(policy.attempt(), 1);
}

// Files met later in the same outage learn how long it has lasted: one met
// 29 s in waits 1 s and gives up, one met after the grace gives up at once.
// Once any attempt reaches the server, an outage begins afresh.
TEST_F(RetryPolicyTest, TheOutageIsTheSynchronisationsNotEachFiles) {
    RetryPolicy first(reach_);
    ASSERT_TRUE(first.after_failure(Setback::NoServer, t0_));

    RetryPolicy late(reach_);
    const auto late_run = no_server_until_it_gives_up(late, t0_ + 29s);
    EXPECT_EQ(late_run.waits, std::vector<Clock::duration>{1s});
    RetryPolicy after(reach_);
    EXPECT_EQ(after.after_failure(Setback::NoServer, t0_ + 31s), std::nullopt);

    RetryPolicy reaching(reach_);
    reaching.reached();
    RetryPolicy fresh(reach_);
    EXPECT_EQ(fresh.after_failure(Setback::NoServer, t0_ + 40s), 1s);
    // The first file's own outage still runs from its first attempt.
    EXPECT_EQ(first.after_failure(Setback::NoServer, t0_ + 40s), std::nullopt);
}

// Attempts that reach the server and get too little count as before: waits
// of 1 s and 2 s, the third ends it. One that finds no server in between
// uses up none, and one that got far enough starts the count afresh.
TEST_F(RetryPolicyTest, AttemptsThatReachTheServerCountAsBefore) {
    struct Case {
        const char* name;
        std::vector<Setback> setbacks;
        std::vector<std::optional<Clock::duration>> waits;
    };
    const std::vector<Case> cases = {
        {"three misses",
         {Setback::Missed, Setback::Missed, Setback::Missed},
         {1s, 2s, std::nullopt}},
        {"no server in between",
         {Setback::Missed, Setback::NoServer, Setback::NoServer, Setback::Missed, Setback::Missed},
         {1s, 1s, 2s, 2s, std::nullopt}},
        {"progress in between",
         {Setback::Missed, Setback::Missed, Setback::Progressed, Setback::Missed},
         {1s, 2s, 0s, 1s}},
        // A miss reaches the server: the waits for no server begin again.
        {"no server again after a miss",
         {Setback::NoServer, Setback::NoServer, Setback::Missed, Setback::NoServer},
         {1s, 2s, 1s, 1s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerReach reach;
        RetryPolicy policy(reach);
        std::vector<std::optional<Clock::duration>> waits;
        Clock::time_point now = t0_;
        for (const Setback setback : c.setbacks) {
            const auto wait = policy.after_failure(setback, now);
            waits.push_back(wait);
            now += wait.value_or(0s);
        }
        EXPECT_EQ(waits, c.waits);
    }
}

} // namespace
} // namespace varnis
