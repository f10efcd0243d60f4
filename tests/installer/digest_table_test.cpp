/*
 * Tests DigestTable, a table from path strings to StoredDigest records, against a std::map that
 * serves as the model. digest_of builds a distinct record from one number, and same compares every
 * field of a found record. expect_matches checks the size, looks up each model path, and checks
 * that for_each visits every entry exactly once with the model's digest. One test pins lookup
 * rules on a few hand-picked keys. The other drives long random mixes of assign, add and erase,
 * then empties the table and fills it again.
 */
#include "installer/digest_table.h"

#include <map>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace varnis {
namespace {

// Every field comes from n, so records for different n differ at least in size. For example, n = 3
// gives size 3, tv_sec 21, tv_nsec 3 and every digest byte 3. The digest byte keeps only the low 8
// bits of n.
StoredDigest digest_of(std::uint64_t n) {
    StoredDigest digest;
    digest.size = n;
    digest.modified.tv_sec = static_cast<std::time_t>(n * 7);
    digest.modified.tv_nsec = static_cast<long>(n % 1'000'000'000);
    digest.sha256.fill(static_cast<unsigned char>(n));
    return digest;
}

// A null pointer never matches, so a path that is missing fails the check instead of being
// dereferenced.
bool same(const StoredDigest* found, const StoredDigest& expected) {
    return found != nullptr && found->size == expected.size &&
           found->modified.tv_sec == expected.modified.tv_sec &&
           found->modified.tv_nsec == expected.modified.tv_nsec && found->sha256 == expected.sha256;
}

// Every path of `model` is found with its digest, and the sizes agree.
void expect_matches(const DigestTable& table, const std::map<std::string, StoredDigest>& model) {
    // An ASSERT here returns only from this helper, not from the calling test, so later checks in
    // the caller still run.
    ASSERT_EQ(table.size(), model.size());
    for (const auto& [path, digest] : model) {
        ASSERT_TRUE(same(table.find(path), digest)) << path;
    }
    std::map<std::string, StoredDigest> visited;
    table.for_each([&](std::string_view path, const StoredDigest& digest) {
        // emplace fails on a second visit to the same path, which catches a for_each that yields a
        // path twice.
        EXPECT_TRUE(visited.emplace(path, digest).second) << path;
        EXPECT_TRUE(model.contains(std::string(path)) && same(&digest, model.at(std::string(path))))
            << path;
    });
    EXPECT_EQ(visited.size(), model.size());
}

TEST(DigestTableTest, FindsWhatWasAddedAndNothingElse) {
    DigestTable table;
    // Erasing a key that is absent must do nothing.
    EXPECT_EQ(table.find("a"), nullptr);
    table.erase("a");
    table.assign("a", digest_of(1));
    // add keeps a value that is already present, while assign replaces it. The model mirrors this
    // with try_emplace and insert_or_assign.
    table.add("a", digest_of(2)); // present: kept as it was
    table.assign("", digest_of(3));
    table.assign("a/b", digest_of(4));
    EXPECT_TRUE(same(table.find("a"), digest_of(1)));
    EXPECT_TRUE(same(table.find(""), digest_of(3)));
    EXPECT_TRUE(same(table.find("a/b"), digest_of(4)));
    // Keys match byte for byte: "a/" and "A" are not "a", and the empty string is an ordinary key.
    EXPECT_EQ(table.find("a/"), nullptr);
    EXPECT_EQ(table.find("A"), nullptr);
    table.assign("a", digest_of(5));
    EXPECT_TRUE(same(table.find("a"), digest_of(5)));
    // The three keys are "a", "" and "a/b". Reassigning "a" added no fourth.
    EXPECT_EQ(table.size(), 3u);
    table.erase("a");
    EXPECT_EQ(table.find("a"), nullptr);
    // Erasing "a" leaves "a/b", so erasure does not act on a prefix.
    EXPECT_TRUE(same(table.find("a/b"), digest_of(4)));
    EXPECT_EQ(table.size(), 2u);
}

TEST(DigestTableTest, AgreesWithAMapThroughGrowthErasuresAndCompaction) {
    // Few distinct paths, so adds, replacements and erasures of the same
    // paths interleave, and erased entries pile up to force compactions.
    struct Case {
        std::size_t distinct;
        std::size_t steps;
        bool reserved;
    };
    for (const Case c : {Case{8, 2'000, false}, Case{300, 20'000, false},
                         Case{5'000, 60'000, false}, Case{5'000, 60'000, true}}) {
        // Seeding with `distinct` makes each case repeat the same sequence.
        std::mt19937_64 random(c.distinct);
        DigestTable table;
        if (c.reserved) {
            // The reserved case checks that a capacity set in advance gives the same results.
            table.reserve(c.distinct);
        }
        std::map<std::string, StoredDigest> model;
        for (std::size_t step = 0; step < c.steps; ++step) {
            // There are up to `distinct` folder numbers times three suffixes of 0 to 2 x's. For
            // example, distinct 8 gives at most 24 paths over 2,000 steps.
            const std::string path = fmt::format("GameData/d{:04}/f{}.bin", random() % c.distinct,
                                                 std::string(random() % 3, 'x'));
            const auto digest = digest_of(random());
            // Cases 2 and 3 both erase, so half the steps erase, a quarter assign and a quarter
            // add.
            switch (random() % 4) {
            case 0:
                table.assign(path, digest);
                model.insert_or_assign(path, digest);
                break;
            case 1:
                table.add(path, digest);
                model.try_emplace(path, digest);
                break;
            default:
                table.erase(path);
                model.erase(path);
                break;
            }
            // Checking after every step reports a drift at the step where it first appears.
            ASSERT_EQ(table.size(), model.size()) << step;
        }
        expect_matches(table, model);
        // Emptied and filled again, the table still agrees.
        for (const auto& [path, digest] : model) {
            table.erase(path);
        }
        EXPECT_EQ(table.size(), 0u);
        model.clear();
        // The refill uses fresh paths, so the table must accept new entries after a run of
        // erasures.
        for (std::size_t i = 0; i < c.distinct; ++i) {
            const std::string path = fmt::format("again/{}", i);
            table.add(path, digest_of(i));
            model.emplace(path, digest_of(i));
        }
        expect_matches(table, model);
    }
}

} // namespace
} // namespace varnis
