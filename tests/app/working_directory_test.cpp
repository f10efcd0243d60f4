#include "app/working_directory.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class WorkingDirectoryTest : public test::SandboxTest {
protected:
    void SetUp() override { fs::create_directories(sandbox_path() / "dev"); }
    std::string dev() const { return (sandbox_path() / "dev").string(); }
};

TEST_F(WorkingDirectoryTest, MarkerEntryOfAnyKindKeepsTheDirectory) {
    test::write_file("mock-server", "a plain file counts");
    settle_working_directory(dev());
    EXPECT_EQ(fs::current_path(), sandbox_path());
}

TEST_F(WorkingDirectoryTest, WithoutMarkerMovesToTheDevelopmentDirectory) {
    settle_working_directory(dev());
    EXPECT_EQ(fs::current_path(), sandbox_path() / "dev");
}

TEST_F(WorkingDirectoryTest, DanglingMarkerLinkDoesNotCount) {
    fs::create_symlink("nowhere", "mock-server");
    settle_working_directory(dev());
    EXPECT_EQ(fs::current_path(), sandbox_path() / "dev");
}

TEST_F(WorkingDirectoryTest, MissingDevelopmentDirectoryKeepsTheDirectory) {
    settle_working_directory((sandbox_path() / "absent").string());
    EXPECT_EQ(fs::current_path(), sandbox_path());
    settle_working_directory("");
    EXPECT_EQ(fs::current_path(), sandbox_path());
}

TEST_F(WorkingDirectoryTest, RootIsLeftForTheDevelopmentDirectory) {
    fs::current_path("/");
    settle_working_directory((sandbox_path() / "absent").string());
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    settle_working_directory(dev());
    EXPECT_EQ(fs::current_path(), sandbox_path() / "dev");
}

} // namespace
} // namespace varnis
