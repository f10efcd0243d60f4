/*
 * Tests available_disk_space and recent_disk_space against scripts named df that FakeTools writes
 * under the sandbox's bin folder. From these cases, the fourth field of df's second output line is
 * read as kibibytes. Any malformed output, missing df or non-zero exit yields a fixed 10 GiB.
 * Other cases check which folder df is asked about and how recent_disk_space reuses a figure for
 * the same folder within a second. One test pins PATH to the system folders and compares the real
 * df with statvfs.
 */
#include "installer/disk_space.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "installer_fixture.h"
#include "support/fake_tool.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class DiskSpaceTest : public test::SandboxTest {
protected:
    // Each test gets its own tools folder inside the sandbox.
    test::FakeTools tools_{sandbox_path() / "bin"};
};

TEST_F(DiskSpaceTest, ReadsTheAvailableColumnOfDfOrFallsBackToTenGiB) {
    struct Case {
        const char* name;
        const char* script;
        std::uint64_t bytes;
    };
    // 10 GiB is 10 × 1024³ = 10,737,418,240 bytes.
    const std::uint64_t fallback = 10'737'418'240;
    for (const auto& c : {
             // For "plain", the second line's fourth field is 7, so the result is 7 × 1024 = 7,168
             // bytes. A leading '+' is accepted. A unit suffix, a 20-digit number, a missing
             // second line or a non-zero exit each give the fallback, even when the numbers
             // printed are good.
             Case{"plain", "echo 'Filesystem 1K-blocks Used Available'; echo '/dev/a 9 8 7 1% /'",
                  7 * 1024},
             Case{"plus_sign", "echo h; echo 'a b c +12'", 12 * 1024},
             Case{"three_fields", "echo h; echo 'a b c'", fallback},
             Case{"one_line", "echo 'a b c 5'", fallback},
             Case{"not_a_number", "echo h; echo 'a b c 5k'", fallback},
             Case{"overflow", "echo h; echo 'a b c 99999999999999999999'", fallback},
             Case{"failing", "echo h; echo 'a b c 5'; exit 1", fallback},
         }) {
        SCOPED_TRACE(c.name);
        // Each case replaces the df script before the call.
        tools_.add("df", c.script);
        EXPECT_EQ(available_disk_space(sandbox_path()), c.bytes);
    }
}

TEST_F(DiskSpaceTest, AsksAboutTheParentOfAMissingDirectory) {
    // The script writes its first two arguments to an "args" file beside itself, so the test can
    // read what df was asked.
    tools_.add("df", "echo \"$1 $2\" > \"$(dirname \"$0\")/args\"; echo h; echo 'a b c 1'");
    available_disk_space(sandbox_path() / "missing" / "game");
    // For a folder that does not exist, df is given its parent.
    EXPECT_EQ(test::read_file(tools_.dir() / "args"),
              "-k " + (sandbox_path() / "missing").string() + "\n");
    available_disk_space("relative-game");
    // A relative name with no parent part becomes ".".
    EXPECT_EQ(test::read_file(tools_.dir() / "args"), "-k .\n");
    available_disk_space("-odd");
    EXPECT_EQ(test::read_file(tools_.dir() / "args"), "-k .\n");
    fs::create_directories("-odd");
    available_disk_space("-odd");
    // Once "-odd" exists, it is passed as "./-odd", so its leading dash cannot be taken as an
    // option.
    EXPECT_EQ(test::read_file(tools_.dir() / "args"), "-k ./-odd\n");
}

TEST_F(DiskSpaceTest, WithoutDfTheFallbackHolds) {
    // PATH holds only the tools folder, where no df script was added, so df cannot be found.
    test::ScopedEnv path("PATH", tools_.dir().c_str());
    EXPECT_EQ(available_disk_space(sandbox_path()), 10'737'418'240u);
}

TEST_F(DiskSpaceTest, RealDfAgreesWithTheFileSystem) {
    test::ScopedEnv path("PATH", "/usr/bin:/bin");
    struct statvfs info {};
    ASSERT_EQ(::statvfs(sandbox_path().c_str(), &info), 0);
    // The tolerance of 1% plus 1 MiB allows for df's kibibyte rounding and for space changing
    // between the two reads. For example, 100 GiB free allows about 1 GiB plus 1 MiB.
    const double expected = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    const auto reported = static_cast<double>(available_disk_space(sandbox_path()));
    EXPECT_NEAR(reported, expected, expected * 0.01 + 1024 * 1024);
}

TEST_F(DiskSpaceTest, TheSnapshotsFigureIsAskedAtMostOnceASecondPerDirectory) {
    // Each run appends "run" to a file, so the number of runs can be counted.
    tools_.add("df", "echo run >> \"$(dirname \"$0\")/runs\"; echo h; echo 'a b c 3'");
    const auto runs = [&] { return test::count_of(test::read_file(tools_.dir() / "runs"), "run"); };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(recent_disk_space(sandbox_path()), 3 * 1024u);
    EXPECT_EQ(recent_disk_space(sandbox_path()), 3 * 1024u);
    // Two calls count as one run only if both fell within the second. On a slow machine the second
    // call may run df again, so later counts depend on this flag.
    const bool within_a_second = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    if (within_a_second) {
        EXPECT_EQ(runs(), 1u);
    }
    // Another directory is asked at once.
    fs::create_directories(sandbox_path() / "other");
    EXPECT_EQ(recent_disk_space(sandbox_path() / "other"), 3 * 1024u);
    // A different folder is cached on its own and adds a run.
    EXPECT_EQ(runs(), within_a_second ? 2u : 3u);
    // The synchronisation's own probe always asks.
    available_disk_space(sandbox_path());
    EXPECT_EQ(runs(), within_a_second ? 3u : 4u);
}

} // namespace
} // namespace varnis
