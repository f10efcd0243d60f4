/*
 * Tests ManifestFileEntry, an entry built from a path, size, digest text and URL that returns each
 * text as given. It yields digest bytes for the table's 64-digit hexadecimal digests in any letter
 * case, and none for short, empty, non-hexadecimal or non-UTF-8 ones. Digest matching ignores
 * letter case, while equality compares the texts. Entries encoded into a shared buffer come back
 * equal through from_block, copies and moves keep their texts, and each setter changes one field.
 * Whole manifests of these entries written by append_json_text must equal nlohmann's dump of
 * to_json and read back to the same record.
 */
#include "manifest/manifest_file_entry.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "manifest/manifest_document.h"
#include "manifest/manifest_json.h"
#include "tree_reading.h"

namespace varnis {
namespace {

// One digest written in lower, upper and mixed case. The three are equal as bytes and unequal as
// texts.
const std::string kLower = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kUpper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
const std::string kMixed = "9f86D081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// 441 bytes: a long folder name and a long file name joined by a slash.
const std::string kLongPath = std::string(200, 'p') + "/" + std::string(240, 'q');

// `has_bytes` says whether sha256_bytes should give a value.
struct EntryCase {
    const char* name;
    std::string path;
    std::uint64_t size;
    std::string sha256;
    std::string url;
    bool has_bytes;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

// The URL need not end with the path (as in address_elsewhere, address_empty and
// path_only_a_suffix_of_a_name), and the size reaches UINT64_MAX in long_texts.
const EntryCase kEntryCases[] = {
    {"address_after_a_prefix", "GameData/d0000/f00000.bin", 4096, kLower,
     "files/GameData/d0000/f00000.bin", true},
    {"address_is_the_path", "a.pak", 5, kLower, "a.pak", true},
    {"address_elsewhere", "data/a.pak", 5, kLower, "cdn/other/b.pak", true},
    {"address_shorter_than_the_path", "data/long/a.pak", 5, kLower, "a.pak", true},
    {"address_empty", "a.pak", 5, kLower, "", true},
    {"path_only_a_suffix_of_a_name", "b.pak", 5, kLower, "files/ab.pak", true},
    {"upper_case_digest", "a.pak", 0, kUpper, "files/a.pak", true},
    {"mixed_case_digest", "a.pak", 1, kMixed, "files/a.pak", true},
    {"short_digest", "a.pak", 1, "ab", "files/a.pak", false},
    {"digits_but_not_hexadecimal", "a.pak", 1, std::string(63, '0') + "g", "a.pak", false},
    {"empty_digest", "a.pak", 1, "", "a.pak", false},
    {"digest_not_utf8", "a.pak", 1, "f\xff", "a.pak", false},
    {"non_ascii_and_escapes", "données/монстр \"x\"\\.pak", 7, kLower,
     "files/données/монстр \"x\"\\.pak", true},
    {"long_texts", kLongPath, UINT64_MAX, kLower, "mirror/" + kLongPath, true},
    {"long_address_elsewhere", "a", 1, std::string(300, 'z'), std::string(500, 'u'), false},
};

class ManifestFileEntryTexts : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ManifestFileEntryTexts, ReadBackAsWritten) {
    const EntryCase& c = GetParam();
    const ManifestFileEntry entry(c.path, c.size, c.sha256, c.url);
    EXPECT_EQ(entry.path(), c.path);
    EXPECT_EQ(entry.size(), c.size);
    EXPECT_EQ(entry.sha256(), c.sha256);
    EXPECT_EQ(entry.url(), c.url);
    EXPECT_EQ(entry.sha256_bytes().has_value(), c.has_bytes);
    // An entry matches its own digest text even when that text has no bytes, as with "ab", "" or
    // "f\xff".
    EXPECT_TRUE(entry.sha256_matches(c.sha256));

    // So does the entry made later from the block its texts encode to,
    // whatever was encoded before it.
    std::string blocks = "earlier blocks";
    Sha256Digest digest{};
    // encode appends one block after the earlier bytes and returns how many bytes it appended;
    // from_block is given the same digest along with that block.
    const std::size_t length =
        ManifestFileEntry::encode(c.path, c.size, c.sha256, c.url, blocks, digest);
    EXPECT_EQ(length, blocks.size() - 14);
    EXPECT_EQ(ManifestFileEntry::from_block(std::string_view(blocks).substr(14), digest), entry);

    // Copies and moves keep every text.
    const ManifestFileEntry copy = entry;
    EXPECT_EQ(copy, entry);
    ManifestFileEntry moved = ManifestFileEntry(copy);
    EXPECT_EQ(moved, entry);
    ManifestFileEntry assigned;
    assigned = moved;
    EXPECT_EQ(assigned, entry);
    // After the move only the assigned entry is checked; the moved-from one is not read.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.url(), c.url);
    EXPECT_EQ(assigned.sha256(), c.sha256);
}

INSTANTIATE_TEST_SUITE_P(Entries, ManifestFileEntryTexts, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestFileEntry, DefaultHasEveryTextEmptyAndNoDigest) {
    const ManifestFileEntry entry;
    EXPECT_EQ(entry.path(), "");
    EXPECT_EQ(entry.url(), "");
    EXPECT_EQ(entry.sha256(), "");
    EXPECT_EQ(entry.size(), 0U);
    EXPECT_FALSE(entry.sha256_bytes().has_value());
    // A default entry equals one constructed from empty texts and a zero size.
    EXPECT_EQ(entry, ManifestFileEntry("", 0, "", ""));
}

TEST(ManifestFileEntry, DigestMatchesInEitherCaseAsBytesAndAsText) {
    const ManifestFileEntry lower("a", 1, kLower, "a");
    const ManifestFileEntry upper("a", 1, kUpper, "a");
    const ManifestFileEntry mixed("a", 1, kMixed, "a");
    EXPECT_EQ(lower.sha256_bytes(), upper.sha256_bytes());
    EXPECT_EQ(lower.sha256_bytes(), mixed.sha256_bytes());
    for (const auto* entry : {&lower, &upper, &mixed}) {
        EXPECT_TRUE(entry->sha256_matches(kLower));
        EXPECT_TRUE(entry->sha256_matches(kUpper));
        // Changing the last digit ("08" to "09") or dropping two digits breaks the match.
        EXPECT_FALSE(entry->sha256_matches(kLower.substr(0, 63) + "9"));
        EXPECT_FALSE(entry->sha256_matches(kLower.substr(0, 62)));
    }
    // Equal digests in other letters are other texts.
    EXPECT_NE(lower, upper);
    EXPECT_NE(upper, mixed);
    // Case is ignored even for texts that are not 64-digit digests.
    EXPECT_TRUE(ManifestFileEntry("a", 1, "AbC", "a").sha256_matches("aBc"));
    EXPECT_FALSE(ManifestFileEntry("a", 1, "AbC", "a").sha256_matches("aBd"));
}

TEST(ManifestFileEntry, EachSetterChangesOneField) {
    ManifestFileEntry entry("a/b.pak", 3, kLower, "files/a/b.pak");
    entry.set_path("c.pak");
    EXPECT_EQ(entry, ManifestFileEntry("c.pak", 3, kLower, "files/a/b.pak"));
    entry.set_url("c.pak");
    entry.set_sha256("xyz");
    entry.set_size(9);
    // The earlier set_path survives the later setters.
    EXPECT_EQ(entry, ManifestFileEntry("c.pak", 9, "xyz", "c.pak"));
}

// The record read from a document and written into a reply gives the
// document's texts back, whatever form each entry's texts took.
// A manifest of `count` entries made from kEntryCases (but the one whose
// digest is not UTF-8), the i-th in a folder of its own.
GameManifest manifest_of_cases(std::string game, std::optional<std::string> signature,
                               std::size_t count) {
    // Prefixing each path with the index and the case name puts every entry in a folder of its
    // own, so no two paths repeat and no file sits beside a folder of the same name. With count
    // 20,000 the 15 cases repeat; index 11 is dropped 1,333 times, leaving 18,667 entries.
    GameManifest manifest{.game = std::move(game),
                          .version = "2.0.0",
                          .min_launcher = "0.1.0",
                          .launch = {"V.exe", "V.app", "v"},
                          .files = {},
                          .signature = std::move(signature)};
    for (std::size_t i = 0; i < count; ++i) {
        const auto& c = kEntryCases[i % std::size(kEntryCases)];
        if (c.sha256 != "f\xff") {
            manifest.files.emplace_back(fmt::format("{}/{}/{}", i, c.name, c.path), c.size,
                                        c.sha256, c.url);
        }
    }
    return manifest;
}

TEST(ManifestFileEntry, ManifestTextsSurviveReadingAndWriting) {
    const GameManifest manifest = manifest_of_cases("Varnis", "ed25519:00", std::size(kEntryCases));
    std::string text;
    // append_json_text reports failure by returning false. On success the text must equal the
    // tree's dump and read back to the same record through both the streaming reader and the tree
    // reader.
    ASSERT_TRUE(append_json_text(text, manifest));
    EXPECT_EQ(text, to_json(manifest).dump());
    const auto document = read_manifest_document(text);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->manifest, manifest);
    EXPECT_EQ(test::read_game_manifest(to_json(manifest)), manifest);
}

// A list long enough to be written in runs on several threads gives the
// same text as the tree's dump, after whatever the buffer held, and reports
// text that is not UTF-8 wherever it is.
TEST(ManifestFileEntry, LongListsAreWrittenAsShortOnes) {
    GameManifest manifest = manifest_of_cases("V\"g\"", std::nullopt, 20'000);
    // The buffer's earlier text must stay in front of the appended manifest; the game name holds
    // quotes that must be escaped.
    std::string text = "before ";
    ASSERT_TRUE(append_json_text(text, manifest));
    EXPECT_EQ(text, "before " + to_json(manifest).dump());

    // Entry 15,000 lies deep in the list, and its URL byte 0xff is not UTF-8, so the append must
    // report failure.
    manifest.files[15'000].set_url("u\xff");
    text.clear();
    EXPECT_FALSE(append_json_text(text, manifest));
}

} // namespace
} // namespace varnis
