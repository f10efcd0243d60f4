/*
 * Tests watch_key and WatchKeyIndex. watch_key turns a manifest path into a lower-cased key, or
 * refuses a path a file watcher could not report in that form. WatchKeyIndex maps a reported name
 * back to the indices of the manifest entries it concerns. A name ending in .part also finds the
 * entry it would be the partial file of. Entries whose paths get no key are kept aside and listed
 * by unnamed().
 */
#include "installer/watch_key_index.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace varnis {
namespace {

TEST(WatchKey, FoldsCaseAndRefusesNamesAWatcherMayNotReport) {
    struct Case {
        const char* path;
        std::optional<std::string> key;
    };
    // Refused: the empty path, absolute paths, empty, "." or ".." components, and both names
    // holding bytes outside ASCII. "..." is an ordinary name and is kept.
    const Case cases[] = {
        {"a.bin", "a.bin"},
        {"Data/Deep/C.DAT", "data/deep/c.dat"},
        {"with space/x-y_z.1", "with space/x-y_z.1"},
        {".hidden/.x", ".hidden/.x"},
        {"...", "..."},
        {"", std::nullopt},
        {"/abs.bin", std::nullopt},
        {"dir/", std::nullopt},
        {"a//b", std::nullopt},
        {"./a", std::nullopt},
        {"a/./b", std::nullopt},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"\xc3\xa9t\xc3\xa9.bin", std::nullopt},
        {"dir/\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(watch_key(c.path), c.key) << c.path;
    }
}

// Entries of size 1 with empty digest and URL: only the paths matter to the index.
std::vector<ManifestFileEntry> entries(std::initializer_list<const char*> paths) {
    std::vector<ManifestFileEntry> files;
    for (const char* path : paths) {
        files.push_back({path, 1, "", ""});
    }
    return files;
}

TEST(WatchKeyIndex, FindsTheEntriesAReportedNameConcerns) {
    const auto files = entries({
        "a.bin",           // 0
        "Data/B.pak",      // 1
        "A.BIN",           // 2: the same name on a case-blind volume
        "c.dat.part",      // 3: an entry that looks like a partial file
        "c.dat",           // 4
        "./odd//path.bin", // 5
        "/abs.bin",        // 6
        "\xc3\xa9.bin",    // 7
        "data",            // 8
    });
    const WatchKeyIndex index(files);
    // The indices whose paths watch_key refuses, in manifest order.
    EXPECT_EQ(index.unnamed(), (std::vector<std::size_t>{5, 6, 7}));

    struct Case {
        const char* reported;
        std::vector<std::size_t> found;
    };
    // c.dat.part finds entry 3 by its own name and entry 4 as its partial file. c.dat.part.part
    // finds only 3. Neither a bare file name nor a longer path matches by prefix, and a path that
    // is not keyed is never found.
    const Case cases[] = {
        {"a.bin", {0, 2}},
        {"A.Bin", {0, 2}},
        {"a.bin.part", {0, 2}},
        {"A.BIN.PART", {0, 2}},
        {"data/b.pak", {1}},
        {"DATA/B.PAK.part", {1}},
        {"data", {8}},
        {"c.dat", {4}},
        {"c.dat.part", {3, 4}},
        {"c.dat.part.part", {3}},
        {".part", {}},
        {"b.pak", {}},
        {"data/b.pak/x", {}},
        {"odd/path.bin", {}},
        {"abs.bin", {}},
        {"\xc3\xa9.bin", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> found;
        index.add_entries_for(c.reported, files, found);
        // Sorted before comparing: the cases fix which entries are found, not their order.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found) << c.reported << ": " << fmt::format("{}", found);
    }
}

TEST(WatchKeyIndex, AppendsToWhatIsThereAndKnowsNothingWhenEmpty) {
    const auto files = entries({"x", "y"});
    const WatchKeyIndex index(files);
    // The 7 already there stays, and the results are appended after it.
    std::vector<std::size_t> found{7};
    index.add_entries_for("y", files, found);
    index.add_entries_for("X", files, found);
    EXPECT_EQ(found, (std::vector<std::size_t>{7, 1, 0}));

    // A default-built index finds nothing and lists nothing as unnamed.
    const WatchKeyIndex empty;
    found.clear();
    empty.add_entries_for("x", {}, found);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(empty.unnamed().empty());
}

} // namespace
} // namespace varnis
