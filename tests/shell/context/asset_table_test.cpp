/*
 * Tests the asset table, a lookup from request keys to brotli-compressed file streams, built for
 * both a fixture directory and the embedded front end. expect_table_matches walks a directory and
 * requires the table to hold exactly its files, byte for byte, with identical contents sharing one
 * stream. Other tests cover alias keys, unknown keys, empty files, compression, the mapping from
 * request paths to keys, content types and inline-script CSP hashes. A final test checks the
 * perfect-hash generator on 2000 random keys.
 */
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/context/asset_key_hash.h"
#include "shell/context/asset_table.h"
#include "shell/context/embedded_assets.h"
#include "shell/context/generator/perfect_hash.h"
#include "support/fixture_assets.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

// Every regular file below `dir` by its key.
std::map<std::string, std::string> files_below(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            // Each key is "/" plus the path relative to dir with forward slashes, e.g.
            // "dir/assets/x.js" becomes "/assets/x.js" on every platform.
            files.emplace("/" + entry.path().lexically_relative(dir).generic_string(),
                          test::read_file(entry.path()));
        }
    }
    return files;
}

// The table holds exactly the directory's files, each byte for byte, and
// equal files share one stream.
void expect_table_matches(const AssetTable& table, const fs::path& dir) {
    const auto files = files_below(dir);
    // Guards against an empty or wrong directory making the comparison pass vacuously.
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(table.entries().size(), files.size());
    // Maps each distinct content to the first stream pointer seen for it.
    std::map<std::string, const char*> stream_of_content;
    for (const auto& [key, bytes] : files) {
        const AssetEntry* entry = table.find(key);
        ASSERT_NE(entry, nullptr) << key;
        const auto read = table.read(key);
        ASSERT_TRUE(read.has_value()) << key << ": " << read.error().text;
        EXPECT_TRUE(*read == bytes) << key;
        // emplace never overwrites, so a later file with identical bytes must carry the same
        // pointer as the first one.
        const auto [shared, inserted] = stream_of_content.emplace(bytes, entry->brotli);
        EXPECT_EQ(shared->second, entry->brotli) << key << " does not share its twin's stream";
    }
}

TEST(AssetTableTest, FixtureFilesReadBackByteForByte) {
    expect_table_matches(fixture_asset_table(), VARNIS_FIXTURE_DIST);
}

TEST(AssetTableTest, EmbeddedFrontEndReadsBackByteForByte) {
    expect_table_matches(embedded_asset_table(), VARNIS_EMBEDDED_DIST);
}

TEST(AssetTableTest, AliasKeysReturnTheirPartnersBytes) {
    // Each pair names two keys whose files have identical bytes, so both must resolve to one
    // shared stream and decode to the same bytes.
    const AssetTable table = fixture_asset_table();
    const std::pair<const char*, const char*> aliases[] = {
        {"/assets/buttons/play.png", "/assets/play-RQTi6Q_v.png"},
        {"/assets/gallery/gallery-1.png", "/assets/news/news-2.png"},
        {"/assets/app/icon-64.png", "/assets/icon-64-D_uadZSS.png"},
    };
    for (const auto& [alias, partner] : aliases) {
        const AssetEntry* a = table.find(alias);
        const AssetEntry* b = table.find(partner);
        ASSERT_NE(a, nullptr) << alias;
        ASSERT_NE(b, nullptr) << partner;
        EXPECT_EQ(a->brotli, b->brotli) << alias;
        EXPECT_EQ(table.read(alias), table.read(partner)) << alias;
    }
}

TEST(AssetTableTest, UnknownKeysAreNotFound) {
    const AssetTable table = fixture_asset_table();
    // Lookup is exact. No leading slash is added, case is not folded and a trailing slash is not
    // trimmed. Directories are not keys, and an extra trailing character misses.
    for (const char* key : {"/missing.html", "index.html", "/INDEX.HTML", "/index.html/", "",
                            "/assets", "/assets/", "/assets/buttons/play.png2"}) {
        EXPECT_EQ(table.find(key), nullptr) << key;
        const auto read = table.read(key);
        ASSERT_FALSE(read.has_value()) << key;
        EXPECT_EQ(read.error().text, fmt::format("no embedded asset {}", key));
    }
    // A default-constructed table has no entries, and find returns null instead of failing.
    EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

TEST(AssetTableTest, EmptyFileDecodesToNothing) {
    // A zero-length file must decode to an empty result rather than an error.
    const auto read = fixture_asset_table().read("/assets/empty.txt");
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_TRUE(read->empty());
}

TEST(AssetTableTest, TextIsStoredCompressed) {
    const AssetEntry* page = fixture_asset_table().find("/assets/page-Fx3kQ9aZ.js");
    ASSERT_NE(page, nullptr);
    // The compressed stream must be smaller than the original for this text file.
    EXPECT_LT(page->brotli_size, page->size);
}

TEST(AssetTableTest, RequestPathsAndContentTypes) {
    // The empty path and "/" both map to the page; any other path is used unchanged as the key.
    EXPECT_EQ(asset_key_for_path("/"), "/index.html");
    EXPECT_EQ(asset_key_for_path(""), "/index.html");
    EXPECT_EQ(asset_key_for_path("/assets/x.css"), "/assets/x.css");
    // The type is chosen by extension. ".woff2" must not be mistaken for ".woff", and an unknown
    // or missing extension gets application/octet-stream.
    const std::pair<const char*, const char*> types[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-D_p4GFe4.js", "text/javascript; charset=utf-8"},
        {"/assets/index-ZXzieh3q.css", "text/css; charset=utf-8"},
        {"/assets/manrope-cyrillic-400-normal-x.woff2", "font/woff2"},
        {"/assets/manrope-cyrillic-400-normal-x.woff", "font/woff"},
        {"/assets/bg/keyart.png", "image/png"},
        {"/assets/app/icon.ico", "image/vnd.microsoft.icon"},
        {"/assets/noextension", "application/octet-stream"},
    };
    for (const auto& [key, type] : types) {
        EXPECT_EQ(asset_content_type(key), type) << key;
    }
}

TEST(AssetTableTest, InlineScriptsGiveContentSecurityHashes) {
    // The fixture page has one inline script; the module script has a src.
    const auto hashes = fixture_asset_table().csp_script_hashes();
    ASSERT_EQ(hashes.size(), 1u);
    // 53 = 8 for "'sha256-" + 44 base64 characters of a 32-byte digest + 1 closing quote.
    EXPECT_EQ(hashes[0].size(), 53u);
    EXPECT_TRUE(hashes[0].starts_with("'sha256-")) << hashes[0];
    EXPECT_TRUE(fixture_asset_table().page_hashes().empty());
}

TEST(PerfectHashTest, PlacesManyKeysInDistinctSlots) {
    // The fixed seed makes the 2000 keys the same on every run; the set drops any repeats until
    // 2000 remain.
    std::mt19937 random(7);
    std::set<std::string> unique;
    while (unique.size() < 2000) {
        unique.insert(fmt::format("/assets/{}-{}.png", random(), unique.size() % 13));
    }
    const std::vector<std::string> keys(unique.begin(), unique.end());
    const auto hash = generator::build_perfect_hash(keys);
    ASSERT_TRUE(hash.has_value()) << hash.error().text;
    std::set<std::size_t> slots;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The slot is recomputed as a lookup would: the key picks a bucket among the seeds, that
        // bucket's seed plus the key picks a slot, and the result must match what the generator
        // recorded.
        const std::uint32_t seed = hash->seeds[asset_bucket_of(keys[i], hash->seeds.size())];
        const std::size_t slot = asset_slot_of(keys[i], seed, keys.size());
        EXPECT_EQ(slot, hash->slot_of_key[i]);
        slots.insert(slot);
    }
    // Distinct slots for all 2000 keys means no two keys collide.
    EXPECT_EQ(slots.size(), keys.size());
}

} // namespace
} // namespace varnis
