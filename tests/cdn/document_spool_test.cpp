/*
 * Tests DocumentSpool, which gathers a document's bytes as they arrive. It writes to a temporary
 * file beside the cache file when it can, else to a private file in TMPDIR, else to memory, and
 * carries on in memory once a disk fills. body() yields the file's path or the in-memory text;
 * read() yields the text. restart() empties the spool for a new attempt, and the spool's file is
 * gone once it is destroyed.
 */
#include "cdn/document_spool.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/private_mount.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class DocumentSpoolTest : public test::SandboxTest {};

// Counts the entries directly in dir, to show that no temporary file remains.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

std::string text_of(const DocumentBody& body) {
    if (const auto* text = std::get_if<std::string_view>(&body)) {
        return std::string(*text);
    }
    return test::read_file(std::get<fs::path>(body));
}

// Beside the cache file when one can be made there, else in the temporary
// folder under a name no one can guess, else in memory; nothing stays.
TEST_F(DocumentSpoolTest, StartsBesideTheCacheElseInTheTemporaryFolderElseInMemory) {
    enum class Where { BesideCache, Temporary, Memory };
    struct Case {
        const char* what;
        std::optional<fs::path> cache_file;
        const char* temporary_folder;
        Where where;
    };
    // "not-a-folder" is a plain file, so a TMPDIR pointing at it leaves no usable temporary folder
    // and forces memory.
    fs::create_directories("cache");
    fs::create_directories("tmp");
    test::write_file("not-a-folder", "");
    // A cache file in a missing folder can get no sibling, so the spool moves to TMPDIR.
    const Case cases[] = {
        {"cache", "cache/manifest-macos.json", "tmp", Where::BesideCache},
        {"no cache file", std::nullopt, "tmp", Where::Temporary},
        {"cache unwritable", "missing/manifest-macos.json", "tmp", Where::Temporary},
        {"no disk", "missing/manifest-macos.json", "not-a-folder", Where::Memory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScopedEnv temporary("TMPDIR", c.temporary_folder);
        {
            // The inner block ends the spool before the folders are counted below.
            DocumentSpool spool(c.cache_file);
            ASSERT_TRUE(spool.write("{\"a\":"));
            ASSERT_TRUE(spool.write("1}"));
            EXPECT_EQ(spool.beside_cache(), c.where == Where::BesideCache);
            const DocumentBody body = spool.body();
            EXPECT_EQ(text_of(body), "{\"a\":1}");
            EXPECT_EQ(spool.read(), "{\"a\":1}");
            if (c.where == Where::Memory) {
                EXPECT_TRUE(std::holds_alternative<std::string_view>(body));
                // A memory spool has no file to inspect; continue also skips the folder counts
                // after the block.
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<fs::path>(body));
            const fs::path& path = std::get<fs::path>(body);
            EXPECT_EQ(path.parent_path().filename(),
                      c.where == Where::BesideCache ? "cache" : "tmp");
            if (c.where == Where::Temporary) {
                EXPECT_TRUE(path.filename().native().starts_with(".varnis-document.tmp-"));
                // Only the owner may read and write the temporary file.
                EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
            }
            // restart empties the spool so that a retried transfer writes from the start.
            ASSERT_TRUE(spool.restart());
            ASSERT_TRUE(spool.write("{}"));
            EXPECT_EQ(text_of(spool.body()), "{}");
        }
        EXPECT_EQ(entries_in("cache"), 0u);
        EXPECT_EQ(entries_in("tmp"), 0u);
    }
}

// Beside the cache on a disk of 1 MiB, a document of 3 MiB goes on in memory
// once the disk is full, every byte kept in order (a write the disk took only
// in part included), and the file is gone, its room given back.
TEST_F(DocumentSpoolTest, GoesOnInMemoryOnceTheDiskIsFull) {
    // A 1 MiB tmpfs needs a private mount namespace; without one the test is skipped.
    if (!test::private_mounts_available()) {
        GTEST_SKIP() << "no mount namespace for a small disk";
    }
    const fs::path disk = fs::absolute("disk");
    fs::create_directories(disk);
    const int status = test::run_with_tmpfs_at(disk, 1024 * 1024, [&] {
        // A repeating letter pattern, so a piece that lands out of order changes the text.
        std::string document(3 * 1024 * 1024, ' ');
        for (std::size_t i = 0; i < document.size(); ++i) {
            document[i] = static_cast<char>('a' + i % 23);
        }
        DocumentSpool spool(disk / "manifest-macos.json");
        EXPECT_TRUE(spool.beside_cache());
        constexpr std::size_t kPiece = 100'000;
        // There are 32 writes of up to 100,000 bytes. The disk fills during one of them, which it
        // may take only in part, and the rest must follow in memory in order.
        for (std::size_t at = 0; at < document.size(); at += kPiece) {
            ASSERT_TRUE(spool.write(std::string_view(document).substr(at, kPiece)));
        }
        // Once moved to memory, the spool no longer reports being beside the cache, and its file
        // is already removed.
        EXPECT_FALSE(spool.beside_cache());
        const DocumentBody body = spool.body();
        ASSERT_TRUE(std::holds_alternative<std::string_view>(body));
        EXPECT_TRUE(std::get<std::string_view>(body) == document);
        EXPECT_EQ(entries_in(disk), 0u);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace varnis
