#include "core/atomic_file.h"
#include "core/posix_io.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public test::SandboxTest {};

TEST_F(AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporary) {
    test::write_file("doc.json", "old content that is longer");
    ASSERT_FALSE(write_file_atomically("doc.json", "new"));
    EXPECT_EQ(test::read_file("doc.json"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// Anyone who may write to the folder sees the process id, so a counted name
// is one they can take first; the names end in a random number instead, in
// the form a later start still knows as a temporary file.
TEST_F(AtomicFileTest, TemporaryNamesCannotBeGuessedFromTheProcessId) {
    const std::string head = ".doc.json.tmp-" + std::to_string(::getpid()) + "-";
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string name = temporary_file_name("doc.json");
        ASSERT_TRUE(name.starts_with(head)) << name;
        const std::string tail = name.substr(head.size());
        ASSERT_FALSE(tail.empty());
        EXPECT_EQ(tail.find_first_not_of("0123456789"), std::string::npos) << name;
        // None of the first numbers a counter would give.
        EXPECT_GT(tail.size(), 6u) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST_F(AtomicFileTest, TextPiecesGoToDiskWholeInTheirOrder) {
    // Pieces enough to fill several parts, and none at all.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{20'000}}) {
        std::string expected;
        std::size_t next = 0;
        ASSERT_FALSE(write_text_atomically("doc.txt", [&](std::string& part) {
            if (next == count) {
                return false;
            }
            const std::string piece = std::to_string(next++) + "\n";
            part += piece;
            expected += piece;
            return true;
        }));
        EXPECT_EQ(test::read_file("doc.txt"), expected) << count;
    }
}

TEST_F(AtomicFileTest, PartsAreWrittenInOrderUntilAnEmptyOne) {
    test::write_file("doc.json", "old");
    const std::vector<std::string> parts = {"one ", "two ", "three"};
    std::size_t next = 0;
    ASSERT_FALSE(write_file_atomically("doc.json", [&]() -> std::string_view {
        return next < parts.size() ? std::string_view(parts[next++]) : std::string_view();
    }));
    EXPECT_EQ(test::read_file("doc.json"), "one two three");
    EXPECT_EQ(next, parts.size());
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
    // No part at all is an empty file, not an untouched one.
    ASSERT_FALSE(write_file_atomically("doc.json", [] { return std::string_view(); }));
    EXPECT_EQ(test::read_file("doc.json"), "");
}

TEST_F(AtomicFileTest, FailedRenameLeavesTargetAndNoTemporary) {
    // A directory in the target's place makes the final rename fail, even
    // for root.
    fs::create_directories("doc.json/inside");
    const auto ec = write_file_atomically("doc.json", "new");
    ASSERT_TRUE(ec);
    EXPECT_TRUE(fs::is_directory("doc.json/inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, MissingDirectoryIsReportedWithTheOsText) {
    const auto ec = write_file_atomically("missing/doc.json", "x");
    ASSERT_TRUE(ec);
    EXPECT_EQ(os_error_text(ec), "No such file or directory (os error 2)");
}

} // namespace
} // namespace varnis
