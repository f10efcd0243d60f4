/*
 * Checks that UniqueFd owns its descriptor once: moves hand it over, replacing it closes the old
 * one, release gives it up without closing it, reset keeps errno, and close reports a failure
 * while leaving the owner empty.
 */
#include "core/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace varnis {
namespace {

namespace fs = std::filesystem;

// Counts the entries under /proc/self/fd; the tests only compare one count with an earlier one.
std::ptrdiff_t open_descriptor_count() {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

bool is_open(int fd) {
    // F_GETFD fails with -1 for a number that names no open descriptor.
    return ::fcntl(fd, F_GETFD) != -1;
}

UniqueFd open_null() {
    return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

TEST(UniqueFdTest, MovesHandOverOwnershipAndEveryDescriptorClosesOnce) {
    const auto before = open_descriptor_count();
    {
        // Each moved-from owner goes first: the descriptor must survive it.
        auto source = std::make_unique<UniqueFd>(open_null());
        const int number = source->get();
        ASSERT_GE(number, 0);
        UniqueFd moved(std::move(*source));
        source.reset();
        EXPECT_EQ(moved.get(), number);
        EXPECT_TRUE(is_open(number));

        // Self-move assignment through a reference must keep the descriptor rather than close it.
        UniqueFd& same = moved;
        moved = std::move(same);
        EXPECT_EQ(moved.get(), number);
        EXPECT_TRUE(is_open(number));

        // Taking another descriptor closes the one held before.
        auto other = std::make_unique<UniqueFd>(open_null());
        const int other_number = other->get();
        moved = std::move(*other);
        other.reset();
        EXPECT_EQ(moved.get(), other_number);
        EXPECT_TRUE(is_open(other_number));
        // The count is one more than before: the first descriptor was closed when it was replaced,
        // and only other_number remains open.
        EXPECT_EQ(open_descriptor_count(), before + 1);
    }
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(UniqueFdTest, ReleaseGivesUpWithoutClosingAndResetKeepsErrno) {
    UniqueFd owner = open_null();
    const int number = owner.release();
    EXPECT_FALSE(owner);
    ASSERT_TRUE(is_open(number));

    owner.reset(number);
    errno = ENOENT;
    owner.reset();
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(is_open(number));
}

TEST(UniqueFdTest, CloseReportsTheFailureOnceAndLeavesItEmpty) {
    UniqueFd owner = open_null();
    const int number = owner.get();
    // A falsy error code means close succeeded; closing the now empty owner again also reports no
    // error.
    EXPECT_FALSE(owner.close());
    EXPECT_FALSE(owner);
    EXPECT_FALSE(is_open(number));
    EXPECT_FALSE(owner.close());

    // A number that names no open descriptor (any more).
    int closed_number = -1;
    {
        const UniqueFd gone = open_null();
        closed_number = gone.get();
    }
    // stale adopts a number that gone has already closed, so close fails with EBADF and still
    // empties the owner.
    UniqueFd stale(closed_number);
    EXPECT_EQ(stale.close(), std::error_code(EBADF, std::generic_category()));
    EXPECT_FALSE(stale);
}

} // namespace
} // namespace varnis
