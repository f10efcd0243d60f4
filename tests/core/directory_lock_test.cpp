#include "core/directory_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class DirectoryLockTest : public test::SandboxTest {};

// The lock is held by an open descriptor: a second one, in this process or
// in another, is refused at once, and the folder is free again once the
// holder lets go or dies.
TEST_F(DirectoryLockTest, OneHolderAtATimeAcrossProcessesAndFreedByItsEnd) {
    fs::create_directories("game");
    std::optional<Result<DirectoryLock>> first(lock_directory("game"));
    ASSERT_TRUE(*first);
    EXPECT_TRUE((*first)->held());
    const auto second = lock_directory("game");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "Папка \"game\" уже занята другим процессом");

    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(lock_directory("game") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the lock";

    first.reset();
    const auto again = lock_directory("game");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->held());
}

// A child process shares the lock's open file from its start until it runs
// its program. One started by another thread just as a synchronisation lets
// the folder go must not keep the folder locked against this launcher's next
// one; the child stands here at that moment for as long as the test likes.
TEST_F(DirectoryLockTest, AChildStillHoldingTheDescriptorKeepsNoLockOnceItGoes) {
    fs::create_directories("game");
    std::optional<Result<DirectoryLock>> first(lock_directory("game"));
    ASSERT_TRUE(*first);
    const test::ForkedHolder child;

    first.reset();
    const auto again = lock_directory("game");
    EXPECT_TRUE(again) << again.error().text;
}

// Moving a lock hands it on; the one moved over lets go of its own folder.
TEST_F(DirectoryLockTest, AssigningOverALockLetsItsFolderGo) {
    fs::create_directories("a");
    fs::create_directories("b");
    auto a = lock_directory("a");
    auto b = lock_directory("b");
    ASSERT_TRUE(a && b);
    *a = std::move(*b);
    EXPECT_TRUE(lock_directory("a"));
    EXPECT_FALSE(lock_directory("b"));
}

// A folder that cannot be opened is not locked but not refused either: the
// work meets its own error there.
TEST_F(DirectoryLockTest, AMissingFolderGivesAnEmptyLock) {
    const auto lock = lock_directory("nowhere");
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->held());
}

} // namespace
} // namespace varnis
