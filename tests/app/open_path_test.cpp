/*
 * Tests open_path_in_os against scripts named xdg-open and open placed in a sandbox bin directory,
 * with PATH set to that directory alone. Each script writes every argument it received followed by
 * '|' into the file "opened", so the expected text shows exactly where arguments begin and end.
 * The cases check that the folder is created, that it is passed as one argument without shell
 * interpretation, that a name beginning with a dash is made relative, and that a missing opener
 * comes back as the OS error.
 */
#include "app/open_path.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in file manager on PATH that records the arguments it was given.
class OpenPathTest : public test::SandboxTest {
protected:
    void SetUp() override {
        const auto bin = sandbox_path() / "bin";
        fs::create_directories(bin);
        for (const char* name : {"xdg-open", "open"}) {
            test::write_file(bin / name, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" +
                                             (sandbox_path() / "opened").string() + "\"\n");
            fs::permissions(bin / name, fs::perms::owner_all);
        }
    }

    // Polls up to 500 times at 10 ms, about five seconds, then returns whatever the file holds,
    // which may still be empty.
    std::string opened() {
        // The stand-in writes after its shell has created the file.
        for (int i = 0; i < 500 && test::read_file(sandbox_path() / "opened").empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return test::read_file(sandbox_path() / "opened");
    }
};

TEST_F(OpenPathTest, CreatesTheFolderAndPassesItAsOneArgument) {
    test::ScopedEnv path("PATH", (sandbox_path() / "bin").c_str());
    // The space, semicolon and $(...) must all arrive inside one argument, seen as the single
    // trailing '|'.
    const fs::path folder = sandbox_path() / "with space; $(rm -rf x)";
    ASSERT_TRUE(open_path_in_os(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(opened(), folder.string() + "|");
}

TEST_F(OpenPathTest, ARelativeFolderBeginningWithADashIsNoOption) {
    test::ScopedEnv path("PATH", (sandbox_path() / "bin").c_str());
    ASSERT_TRUE(open_path_in_os("--help"));
    EXPECT_TRUE(fs::is_directory(sandbox_path() / "--help"));
    // The relative name reaches the opener as ./--help, so the opener cannot read it as an option.
    EXPECT_EQ(opened(), "./--help|");
}

TEST_F(OpenPathTest, MissingOpenerIsTheOsError) {
    test::ScopedEnv path("PATH", (sandbox_path() / "empty").c_str());
    const auto result = open_path_in_os(sandbox_path() / "logs");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "No such file or directory (os error 2)");
    // The folder exists even though the opener could not run, so creating it comes before the
    // spawn.
    EXPECT_TRUE(fs::is_directory(sandbox_path() / "logs"));
}

} // namespace
} // namespace varnis
