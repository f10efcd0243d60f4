#include "core/ordered_work.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnis {
namespace {

struct Counted {
    std::size_t parts = 0;
};

// Whatever the helpers and their lead, the caller takes every part's result
// once and in order, each part run once, on some thread's own scratch.
TEST(OrderedWork, GivesEveryResultInOrder) {
    struct Case {
        std::size_t count;
        std::size_t helpers;
        std::size_t lead;
    };
    for (const Case c : {Case{0, 3, 2}, Case{1, 0, 1}, Case{1, 4, 4}, Case{50, 0, 1},
                         Case{200, 1, 1}, Case{200, 3, 0}, Case{500, 7, 14}, Case{3, 8, 2}}) {
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<std::size_t> scratch_parts{0};
        {
            OrderedWork<std::string, Counted> work(c.count, c.helpers, c.lead,
                                                   [&](std::size_t i, Counted& scratch) {
                                                       ++runs[i];
                                                       ++scratch.parts;
                                                       ++scratch_parts;
                                                       return std::to_string(i);
                                                   });
            for (std::size_t i = 0; i < c.count; ++i) {
                ASSERT_EQ(work.take_next(), std::to_string(i)) << c.count << " " << c.helpers;
            }
        }
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << i;
        }
        EXPECT_EQ(scratch_parts.load(), c.count);
    }
}

// The helpers stay within their lead of the caller: results not yet taken
// are never more than the lead plus the parts under way.
TEST(OrderedWork, HelpersStayWithinTheirLead) {
    constexpr std::size_t kHelpers = 4;
    constexpr std::size_t kLead = 3;
    std::atomic<std::size_t> finished{0};
    OrderedWork<std::size_t> work(100, kHelpers, kLead, [&](std::size_t i, std::monostate&) {
        ++finished;
        return i;
    });
    for (std::size_t i = 0; i < 100; ++i) {
        // Time for the helpers to run as far ahead as they may.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LE(finished.load(), i + kLead + kHelpers);
        EXPECT_EQ(work.take_next(), i);
    }
}

// Going away early, it waits for the parts under way and starts no more.
TEST(OrderedWork, StopsWhenLeftEarly) {
    std::atomic<std::size_t> started{0};
    {
        OrderedWork<int> work(1000, 4, 2, [&](std::size_t, std::monostate&) {
            ++started;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return 0;
        });
        EXPECT_EQ(work.take_next(), 0);
    }
    const std::size_t after = started.load();
    EXPECT_LT(after, 20u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(started.load(), after);
}

TEST(OrderedWork, SpareProcessorsLeaveTheCallersOwn) {
    EXPECT_EQ(spare_processors(0), 0u);
    EXPECT_LE(spare_processors(7), 7u);
    EXPECT_LT(spare_processors(1000), std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace
} // namespace varnis
