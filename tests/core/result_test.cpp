/*
 * Tests Result, fail and the macros VARNIS_TRY and VARNIS_MUST. VARNIS_TRY yields the value of a
 * result, or returns its error from the enclosing function, so later steps do not run. It takes
 * void and move-only results and any std::expected, and moves the value out once without copying.
 * VARNIS_MUST yields the value or ends the process, naming the expression and the cause. Results
 * compare as the std::expected they are.
 */
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_message.h"

namespace varnis {
namespace {

// The value is recorded before the check, so a trail shows every step that ran, the failing one
// included; fail fills {} as a format, so 2 gives "step 2 failed".
Result<int> number(std::vector<std::string>& trail, int value, bool ok) {
    trail.push_back(std::to_string(value));
    if (!ok) {
        return fail("step {} failed", value);
    }
    return value;
}

// failing 0 matches no step, so all three run and the sum is 1 + 2 + 3 = 6.
Result<int> sum_of_three(std::vector<std::string>& trail, int failing) {
    const int a = VARNIS_TRY(number(trail, 1, failing != 1));
    const int b = VARNIS_TRY(number(trail, 2, failing != 2));
    const int c = VARNIS_TRY(number(trail, 3, failing != 3));
    return a + b + c;
}

TEST(ResultTest, TryYieldsTheValueOrReturnsTheFirstErrorAndStopsThere) {
    struct Case {
        int failing;
        Result<int> expected;
        std::vector<std::string> trail;
    };
    const std::vector<Case> cases = {
        {0, 6, {"1", "2", "3"}},
        {1, fail("step 1 failed"), {"1"}},
        {2, fail("step 2 failed"), {"1", "2"}},
        {3, fail("step 3 failed"), {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        std::vector<std::string> trail;
        EXPECT_EQ(sum_of_three(trail, c.failing), c.expected);
        EXPECT_EQ(trail, c.trail);
    }
}

Result<void> check(bool ok) {
    if (!ok) {
        return fail("refused");
    }
    return {};
}

Result<std::unique_ptr<std::string>> owned_text(bool ok) {
    // Used as a statement on a Result<void>, the macro turns "refused" into the error of a result
    // of another type.
    VARNIS_TRY(check(ok));
    return std::make_unique<std::string>("kept");
}

Result<std::size_t> owned_length(bool ok) {
    // The unique_ptr is moved out of the temporary result, since it cannot be copied.
    const auto text = VARNIS_TRY(owned_text(ok));
    return text->size();
}

TEST(ResultTest, TryTakesVoidAndMoveOnlyResults) {
    EXPECT_EQ(owned_length(true), 4u);
    EXPECT_EQ(owned_length(false), fail("refused"));
}

std::expected<int, std::error_code> system_step(bool ok) {
    if (!ok) {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    return 7;
}

std::expected<int, std::error_code> doubled(bool ok) {
    // The error passed on stays the std::error_code of the expected, not a fail message.
    return 2 * VARNIS_TRY(system_step(ok));
}

TEST(ResultTest, TryPassesOnTheErrorOfAnyExpected) {
    EXPECT_EQ(doubled(true), 14);
    EXPECT_EQ(doubled(false).error(), std::make_error_code(std::errc::permission_denied));
}

// Counts how often it is copied and moved, so a test sees what the macros
// do with the result they are given.
struct Tally {
    int* copies;
    int* moves;
    // Both counters live with the caller, so the counts outlast every copy; assignment is deleted,
    // so only construction can count.
    Tally(int* c, int* m) : copies(c), moves(m) {}
    Tally(const Tally& other) : copies(other.copies), moves(other.moves) { ++*copies; }
    Tally(Tally&& other) noexcept : copies(other.copies), moves(other.moves) { ++*moves; }
    Tally& operator=(const Tally&) = delete;
    Tally& operator=(Tally&&) = delete;
};

Result<int> tally_through_try(Result<Tally>&& held) {
    // The moved-from result is bound once and its value moved out once, so taken sees moves == 1.
    const Tally taken = VARNIS_TRY(std::move(held));
    return *taken.moves;
}

TEST(ResultTest, TryBindsTheResultAndMovesItsValueOutOnce) {
    int copies = 0;
    int moves = 0;
    // Built in place, so making the result adds no move or copy to the tally.
    Result<Tally> held(std::in_place, &copies, &moves);
    EXPECT_EQ(tally_through_try(std::move(held)), 1);
    EXPECT_EQ(copies, 0);
}

TEST(ResultTest, MustYieldsTheValueOfAResultThatCannotFail) {
    std::vector<std::string> trail;
    EXPECT_EQ(VARNIS_MUST(number(trail, 5, true)), 5);
    EXPECT_EQ(*VARNIS_MUST(owned_text(true)), "kept");
    VARNIS_MUST(check(true));
}

TEST(ResultTest, MustStopsTheProcessNamingTheExpressionAndTheCause) {
    // The parentheses are escaped because EXPECT_DEATH reads its pattern as a regular expression.
    EXPECT_DEATH(VARNIS_MUST(check(false)), "VARNIS_MUST\\(check\\(false\\)\\) failed: refused");
    // For a std::error_code the cause is the system's wording for it.
    EXPECT_DEATH(VARNIS_MUST(system_step(false)), "failed: Permission denied");
}

TEST(ResultTest, ComparesAsTheExpectedItIs) {
    const Result<int> three = 3;
    const Result<int> failed = fail("no");
    EXPECT_EQ(three, 3);
    EXPECT_EQ(three, Result<int>(3));
    EXPECT_NE(three, failed);
    EXPECT_EQ(failed, fail("no"));
    // Failures compare by their message text, so "no" and "other" differ.
    EXPECT_NE(failed, fail("other"));
    EXPECT_EQ(Result<void>(), Result<void>());
    EXPECT_EQ(check(false), fail("refused"));
}

} // namespace
} // namespace varnis
