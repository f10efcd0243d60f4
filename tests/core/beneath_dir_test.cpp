/*
 * Tests the *_beneath operations, which resolve a relative path inside a root folder. They refuse
 * a symlink anywhere on the way with ELOOP, a path leaving the root or an absolute path with
 * EXDEV, and a file used as a folder with ENOTDIR. The fixture plants a folder link and a file
 * link under "game" that point into "outside". After each refused case, "outside" must still hold
 * its one unchanged file. The detail walkers are checked against the same rule.
 */
#include "core/beneath_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

// "game" is the root; "outside" is what a planted link points at.
class BeneathDirTest : public test::SandboxTest {
protected:
    // Absolute link targets make the links resolve from any working directory. "outside" gets
    // exactly one file, which is the count expect_outside_untouched checks.
    BeneathDirTest() {
        fs::create_directories("game/data");
        test::write_file("outside/secret.txt", "keep");
        fs::create_directory_symlink(fs::absolute("outside"), "game/linked");
        fs::create_symlink(fs::absolute("outside/secret.txt"), "game/data/file-link");
    }

    static void expect_outside_untouched() {
        EXPECT_EQ(test::read_file("outside/secret.txt"), "keep");
        EXPECT_EQ(std::distance(fs::directory_iterator("outside"), fs::directory_iterator()), 1);
    }
};

TEST_F(BeneathDirTest, PlainPathsWork) {
    // Creating a path that already exists succeeds.
    ASSERT_FALSE(create_directories_beneath("game", "a/b/c"));
    EXPECT_TRUE(fs::is_directory("game/a/b/c"));
    ASSERT_FALSE(create_directories_beneath("game", "a/b"));

    auto fd = open_beneath("game", "a/b/c/x.bin", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_TRUE(fd) << fd.error().message();
    ASSERT_EQ(::write(fd->get(), "hello", 5), 5);
    // Closes the descriptor before the file is read back by name.
    fd->reset();
    EXPECT_EQ(test::read_file("game/a/b/c/x.bin"), "hello");

    // The "./" and "//" in the path are accepted and resolve to the same file.
    const auto status = status_beneath("game", "./a//b/c/x.bin");
    ASSERT_TRUE(status);
    EXPECT_TRUE(S_ISREG(status->st_mode));
    EXPECT_EQ(status->st_size, 5);

    ASSERT_FALSE(rename_beneath("game", "a/b/c/x.bin", "game", "a/y.bin"));
    EXPECT_EQ(test::read_file("game/a/y.bin"), "hello");
    ASSERT_FALSE(set_permissions_beneath("game", "a/y.bin", 0755));
    EXPECT_EQ(fs::status("game/a/y.bin").permissions(), static_cast<fs::perms>(0755));
    ASSERT_FALSE(remove_beneath("game", "a/y.bin"));
    EXPECT_FALSE(fs::exists("game/a/y.bin"));

    test::write_file("game/a/b/deep.txt", "x");
    ASSERT_FALSE(remove_all_beneath("game", "a"));
    EXPECT_FALSE(fs::exists("game/a"));
}

// Only the path below the root is checked for links; the root argument may itself be a symlink.
TEST_F(BeneathDirTest, TheRootMayBeALink) {
    fs::create_directory_symlink(fs::absolute("game"), "chosen");
    ASSERT_FALSE(create_directories_beneath("chosen", "via"));
    EXPECT_TRUE(fs::is_directory("game/via"));
    EXPECT_TRUE(open_beneath("chosen", "via/f", O_WRONLY | O_CREAT, 0666));
    EXPECT_TRUE(fs::exists("game/via/f"));
}

TEST_F(BeneathDirTest, EveryOperationRefusesALinkOnTheWay) {
    struct Case {
        const char* what;
        std::function<std::error_code()> run;
        int expected;
    };
    // A success becomes an empty error code (value 0), so a call that wrongly succeeds fails the
    // comparison.
    const auto error_of = [](const auto& result) {
        return result ? std::error_code{} : result.error();
    };
    const Case cases[] = {
        {"create below a linked folder",
         [] { return create_directories_beneath("game", "linked/new"); }, ELOOP},
        {"create the linked folder itself",
         [] { return create_directories_beneath("game", "linked"); }, ELOOP},
        {"open a file in a linked folder",
         [&] { return error_of(open_beneath("game", "linked/x.bin", O_WRONLY | O_CREAT, 0666)); },
         ELOOP},
        {"append to a linked file",
         [&] { return error_of(open_beneath("game", "data/file-link", O_WRONLY | O_APPEND)); },
         ELOOP},
        {"status through a linked folder",
         [&] { return error_of(status_beneath("game", "linked/secret.txt")); }, ELOOP},
        {"rename out of a linked folder",
         [] { return rename_beneath("game", "linked/secret.txt", "game", "data/stolen"); }, ELOOP},
        {"rename into a linked folder",
         [] {
             // The source is a real file inside game, so ELOOP can only come from the linked
             // destination.
             test::write_file("game/data/mine", "m");
             return rename_beneath("game", "data/mine", "game", "linked/mine");
         },
         ELOOP},
        {"delete through a linked folder",
         [] { return remove_beneath("game", "linked/secret.txt"); }, ELOOP},
        {"delete a tree through a linked folder",
         [] { return remove_all_beneath("game", "linked/x"); }, ELOOP},
        {"climb out", [] { return create_directories_beneath("game", "data/../../outside/x"); },
         EXDEV},
        {"absolute path", [] { return remove_beneath("game", fs::absolute("outside/secret.txt")); },
         EXDEV},
        {"a file where a folder is needed",
         [] {
             // "plain" is a regular file, so walking through it must give ENOTDIR rather than
             // create anything.
             test::write_file("game/plain", "p");
             return create_directories_beneath("game", "plain/sub");
         },
         ENOTDIR},
    };
    for (const auto& c : cases) {
        const auto ec = c.run();
        EXPECT_EQ(ec.value(), c.expected) << c.what << ": " << ec.message();
        // Checked after every case, so whichever case touched "outside" is named in the failure.
        expect_outside_untouched();
    }
}

TEST_F(BeneathDirTest, LinksThemselvesAreRenamedAndDeletedNeverFollowed) {
    ASSERT_FALSE(rename_beneath("game", "data/file-link", "game", "moved-link"));
    EXPECT_TRUE(fs::is_symlink("game/moved-link"));
    ASSERT_FALSE(remove_beneath("game", "moved-link"));
    // fs::symlink_status is used because fs::exists would follow the link and find its target
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status("game/moved-link")));

    // A tree holding a link to the outside folder loses the link only.
    fs::create_directories("game/tree/sub");
    fs::create_directory_symlink(fs::absolute("outside"), "game/tree/sub/out");
    ASSERT_FALSE(remove_all_beneath("game", "tree"));
    EXPECT_FALSE(fs::exists("game/tree"));
    // A link at the named place is deleted itself.
    ASSERT_FALSE(remove_all_beneath("game", "linked"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("game/linked")));
    expect_outside_untouched();
}

TEST_F(BeneathDirTest, TheComponentWalkRefusesLinksLikeTheKernel) {
    // The raw descriptor is passed to the walkers, while root_fd owns it and closes it at the end
    // of the test.
    const int root = ::open("game", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    UniqueFd root_fd(root);
    // Both walkers must refuse the linked folder whether or not they may create missing folders.
    for (const bool create : {false, true}) {
        auto linked = detail::walk_directories(root, "linked/new", create);
        ASSERT_FALSE(linked);
        EXPECT_EQ(linked.error().value(), ELOOP);
        auto fast = detail::open_directory_no_symlinks(root, "linked/new", create);
        ASSERT_FALSE(fast);
        EXPECT_EQ(fast.error().value(), ELOOP);
    }
    // With create set, missing folders are made; without it, a missing one gives ENOENT.
    EXPECT_TRUE(detail::walk_directories(root, "made/by/walk", true));
    EXPECT_TRUE(fs::is_directory("game/made/by/walk"));
    auto missing = detail::walk_directories(root, "not/there", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
    expect_outside_untouched();
}

} // namespace
} // namespace varnis
