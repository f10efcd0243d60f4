/*
 * Tests PendingFile, which writes a new version of a target into a separate file beside it, at
 * file.path(), and replaces the target only on commit. Leaving scope without a commit removes that
 * side file, so the folder holds just the target either way. restart throws away what was written
 * so far, and flush writes it out without touching the target. An error met when the file is
 * opened is kept: error() reports it, and later calls return it.
 */
#include "core/pending_file.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class PendingFileTest : public test::SandboxTest {};

// Counts a folder's direct entries, which shows whether a pending file was left behind next to the
// target.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

// The target changes only at the commit; what is not committed leaves
// nothing behind.
TEST_F(PendingFileTest, ReplacesTheTargetOnlyWhenCommitted) {
    test::write_file("dir/doc.json", "old");
    struct Case {
        const char* what;
        bool restart;
        bool flush;
        bool commit;
        std::string target_after;
    };
    const Case cases[] = {
        {"committed", false, false, true, "first second"},
        {"restarted, then committed", true, false, true, "again"},
        {"flushed, then committed", false, true, true, "first second"},
        {"flushed, restarted, then committed", true, true, true, "again"},
        {"flushed, then dropped", false, true, false, "old"},
        {"dropped", false, false, false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the target, so one case's commit cannot leak into the next.
        test::write_file("dir/doc.json", "old");
        {
            PendingFile file("dir/doc.json");
            ASSERT_FALSE(file.error());
            ASSERT_TRUE(file.write("first "));
            ASSERT_TRUE(file.write("second"));
            // Before commit the written bytes are readable at the pending path, while the target
            // still holds "old".
            EXPECT_EQ(test::read_file(file.path()), "first second");
            EXPECT_EQ(test::read_file("dir/doc.json"), "old");
            if (c.flush) {
                // Flushed from another thread, as a reader of the file does.
                std::error_code flushed;
                // Running flush on a second thread and joining it checks that a thread other than
                // the writer can call it.
                std::thread([&] { flushed = file.flush(); }).join();
                EXPECT_FALSE(flushed);
                EXPECT_EQ(test::read_file("dir/doc.json"), "old");
            }
            if (c.restart) {
                // After restart only "again" reaches the target; "first second" is gone.
                ASSERT_TRUE(file.restart());
                ASSERT_TRUE(file.write("again"));
            }
            if (c.commit) {
                // commit returns an empty error_code when it succeeds.
                EXPECT_FALSE(file.commit());
            }
        }
        // Checked after the scope has closed, so the dropped cases show that destruction kept
        // "old" and removed the pending file.
        EXPECT_EQ(test::read_file("dir/doc.json"), c.target_after);
        EXPECT_EQ(entries_in("dir"), 1u);
    }
}

// A missing parent folder fails at construction with ENOENT. write then returns false, flush and
// commit repeat that code, and the folder is never created.
TEST_F(PendingFileTest, AFolderThatCannotBeWrittenFailsAtOnce) {
    PendingFile file("missing/doc.json");
    EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(file.write("x"));
    EXPECT_EQ(file.flush(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(file.commit(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists("missing"));
}

} // namespace
} // namespace varnis
