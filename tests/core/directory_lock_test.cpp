#include "core/directory_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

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

// A folder that cannot be opened is not locked but not refused either: the
// work meets its own error there.
TEST_F(DirectoryLockTest, AMissingFolderGivesAnEmptyLock) {
    const auto lock = lock_directory("nowhere");
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->held());
}

} // namespace
} // namespace varnis
