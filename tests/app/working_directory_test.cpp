/*
 * Tests settle_working_directory, which is given a development directory path and either keeps the
 * current directory or changes into that path. Parameterised cases plant different kinds of
 * "mock-server" entry in the current directory to show which ones keep it. Other tests cover a
 * development directory that is absent or empty, and starting from the filesystem root.
 */
#include "app/working_directory.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class WorkingDirectoryTest : public test::SandboxTest {
protected:
    // Every test starts with an existing dev directory inside the sandbox.
    void SetUp() override { fs::create_directories(sandbox_path() / "dev"); }
    std::string dev() const { return (sandbox_path() / "dev").string(); }
};

// Any entry named "mock-server" in the working directory marks it as the
// launcher's own, except a link that leads nowhere.
struct MarkerCase {
    const char* name;
    std::function<void()> plant;
    bool stays;
};

class MarkerTest : public WorkingDirectoryTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, DecidesWhetherTheDirectoryIsKept) {
    GetParam().plant();
    settle_working_directory(dev());
    // Kept means the current directory is still the sandbox; otherwise it must have moved into
    // dev.
    EXPECT_EQ(fs::current_path(), GetParam().stays ? sandbox_path() : sandbox_path() / "dev");
}

INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerTest,
    ::testing::Values(
        MarkerCase{"PlainFile", [] { test::write_file("mock-server", "a plain file counts"); },
                   true},
        MarkerCase{"Directory", [] { fs::create_directory("mock-server"); }, true},
        MarkerCase{"None", [] {}, false},
        MarkerCase{"DanglingLink", [] { fs::create_symlink("nowhere", "mock-server"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkingDirectoryTest, MissingDevelopmentDirectoryKeepsTheDirectory) {
    // An absent path and an empty string both leave the current directory unchanged.
    settle_working_directory((sandbox_path() / "absent").string());
    EXPECT_EQ(fs::current_path(), sandbox_path());
    settle_working_directory("");
    EXPECT_EQ(fs::current_path(), sandbox_path());
}

TEST_F(WorkingDirectoryTest, RootIsLeftForTheDevelopmentDirectory) {
    // Starting from the root, an absent directory leaves the root, while an existing dev directory
    // is entered even though no marker was planted.
    fs::current_path("/");
    settle_working_directory((sandbox_path() / "absent").string());
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    settle_working_directory(dev());
    EXPECT_EQ(fs::current_path(), sandbox_path() / "dev");
}

} // namespace
} // namespace varnis
