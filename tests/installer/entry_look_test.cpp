/*
 * Tests summarise_looks and look_at_entries. summarise_looks turns one EntryLook per manifest
 * entry into an IdleScan holding the state, the present and total bytes and the installed version.
 * look_at_entries inspects each entry on disk, with one or several workers, and fills the looks in
 * manifest order while adding usable bytes to a shared counter. The disk tests write matching
 * files, same-size files with other bytes, and ".part" partials. A hook run between reading
 * metadata and judging lets one test seed the digest cache, and hashed_bytes_total shows which
 * files were actually hashed.
 */
#include "installer/entry_look.h"

#include <gtest/gtest.h>

#include "installer/digest_cache.h"
#include "installer/file_digest.h"
#include "installer_fixture.h"

namespace varnis {
namespace {

using test::ContentFile;

// By default a look has no partial file.
EntryLook look(EntryCheck check, std::optional<std::uint64_t> partial = std::nullopt) {
    return {check, partial};
}

TEST(EntryLooks, SummariseIntoStateAndBytes) {
    constexpr auto match = EntryCheck::Match;
    constexpr auto absent = EntryCheck::Absent;
    constexpr auto mismatch = EntryCheck::Mismatch;
    struct Case {
        const char* name;
        std::vector<EntryLook> looks; // for entries of 10 and 20 bytes
        std::optional<std::string> marker;
        LaunchState state;
        std::uint64_t present;
    };
    // Only all-match is Ready. Present bytes add each Match's size plus each partial's length,
    // capped at the entry's size. So 50 on the 20-byte entry counts 20, and a mismatch with a
    // 7-byte partial plus a 20-byte match gives 27. A version marker with nothing present gives
    // Update, not Install.
    const Case cases[] = {
        {"all_match", {look(match), look(match)}, std::nullopt, LaunchState::Ready, 30},
        {"one_missing", {look(match), look(absent)}, std::nullopt, LaunchState::Update, 10},
        {"nothing", {look(absent), look(absent)}, std::nullopt, LaunchState::Install, 0},
        {"only_the_marker", {look(absent), look(absent)}, "1.0", LaunchState::Update, 0},
        {"partial", {look(absent, 4), look(absent)}, std::nullopt, LaunchState::Update, 4},
        {"partial_too_long",
         {look(absent), look(absent, 50)},
         std::nullopt,
         LaunchState::Update,
         20},
        {"empty_partial", {look(absent, 0), look(absent)}, std::nullopt, LaunchState::Update, 0},
        {"other_file", {look(mismatch), look(match)}, std::nullopt, LaunchState::Update, 20},
        {"other_file_and_partial",
         {look(mismatch, 7), look(match)},
         "1.0",
         LaunchState::Update,
         27},
    };
    // The digests are empty because the verdicts come from the looks. The total is always 10 + 20
    // = 30.
    const std::vector<ManifestFileEntry> files{{"a", 10, "", ""}, {"b", 20, "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IdleScan scan = summarise_looks(files, c.looks, c.marker);
        EXPECT_EQ(scan.state, c.state);
        EXPECT_EQ(scan.present_bytes, c.present);
        EXPECT_EQ(scan.total_bytes, 30u);
        EXPECT_EQ(scan.installed_version, c.marker);
    }
}

TEST(EntryLooks, AnEmptyManifestIsNeverReady) {
    // An empty manifest has all of its zero entries matching, yet it gives Install without a
    // marker and Update with one.
    EXPECT_EQ(summarise_looks({}, {}, std::nullopt).state, LaunchState::Install);
    EXPECT_EQ(summarise_looks({}, {}, "1.0").state, LaunchState::Update);
}

class EntryLookTest : public test::InstallerTest {};

TEST_F(EntryLookTest, LooksAtEveryEntryAndCountsWhatIsUsableAsItGoes) {
    // Expected results: a.bin matches, and b.bin has the right size but other bytes, so it
    // mismatches. c.bin and h.bin exist only as partials of 300 and 1 bytes. d.bin, the "gone"
    // files and g.bin are simply absent.
    const std::vector<ContentFile> files{
        {"a.bin", test::random_bytes(3000, 1)},
        {"dir/b.bin", test::random_bytes(5000, 2)},
        {"c.bin", test::random_bytes(800, 3)},
        {"d.bin", test::random_bytes(100, 4)},
        // A folder that is not there, and files after the first one missing
        // in a folder that is.
        {"gone/e.bin", "e"},
        {"gone/deep/f.bin", "f"},
        {"dir/g.bin", "g"},
        {"dir/h.bin", "hh"},
    };
    const GameManifest manifest = test::manifest_for(files);
    test::write_file(install_dir() / "a.bin", files[0].bytes);
    test::write_file(install_dir() / "dir/b.bin", test::random_bytes(5000, 9));
    test::write_file(install_dir() / "c.bin.part", files[2].bytes.substr(0, 300));
    test::write_file(install_dir() / "dir/h.bin.part", "h");

    // One worker and four must give the same looks in the same order.
    for (const std::size_t workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        std::vector<EntryLook> looks;
        std::atomic<std::uint64_t> present{0};
        // {} passes no stop check.
        ASSERT_TRUE(look_at_entries(install_dir(), manifest.files, workers, {}, &present, looks));
        ASSERT_EQ(looks.size(), 8u);
        EXPECT_EQ(looks[0].check, EntryCheck::Match);
        EXPECT_EQ(looks[0].partial_length, std::nullopt);
        EXPECT_EQ(looks[1].check, EntryCheck::Mismatch);
        EXPECT_EQ(looks[2].check, EntryCheck::Absent);
        EXPECT_EQ(looks[2].partial_length, 300u);
        EXPECT_EQ(looks[3].check, EntryCheck::Absent);
        EXPECT_EQ(looks[3].partial_length, std::nullopt);
        for (const std::size_t i : {4u, 5u, 6u}) {
            EXPECT_EQ(looks[i].check, EntryCheck::Absent) << i;
            EXPECT_EQ(looks[i].partial_length, std::nullopt) << i;
        }
        EXPECT_EQ(looks[7].check, EntryCheck::Absent);
        EXPECT_EQ(looks[7].partial_length, 1u);
        // 3,000 bytes for the matching a.bin plus the partials of 300 and 1. The mismatching b.bin
        // adds nothing.
        EXPECT_EQ(present.load(), 3000u + 300u + 1u);
    }
}

// The digest cache is asked only once every file's metadata has been read,
// so what fills it (the digest record) may be read meanwhile.
TEST_F(EntryLookTest, TheVerdictsComeAfterEveryFileWasLookedAt) {
    const std::vector<ContentFile> files{{"a.bin", test::random_bytes(3000, 1)},
                                         {"dir/b.bin", test::random_bytes(5000, 2)},
                                         {"c.bin", test::random_bytes(700, 3)}};
    const GameManifest manifest = test::manifest_for(files);
    for (const auto& file : files) {
        test::write_file(install_dir() / file.path, file.bytes);
    }
    for (const std::size_t workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        // Clearing the cache for each worker count means only what the hook remembers is known.
        clear_sha256_cache();
        std::vector<EntryLook> looks;
        std::atomic<std::uint64_t> present{0};
        int between = 0;
        // The difference from this snapshot measures only the hashing done by this call.
        const auto hashed = hashed_bytes_total();
        ASSERT_TRUE(look_at_entries(
            install_dir(), manifest.files, workers, {}, &present, looks, nullptr, [&] {
                ++between;
                // Every file was looked at, none judged.
                EXPECT_EQ(present.load(), 0u);
                remember_file_digest(install_dir(), "a.bin", test::sha256_hex(files[0].bytes));
                remember_file_digest(install_dir(), "c.bin", std::string(64, '0'));
            }));
        // The hook runs exactly once, even with four workers.
        EXPECT_EQ(between, 1);
        EXPECT_EQ(looks[0].check, EntryCheck::Match);
        EXPECT_EQ(looks[1].check, EntryCheck::Match);
        // What the cache said stands: c.bin is not read again.
        EXPECT_EQ(looks[2].check, EntryCheck::Mismatch);
        // 8,000 is a.bin's 3,000 plus dir/b.bin's 5,000. The mismatching c.bin adds none.
        EXPECT_EQ(present.load(), 8000u);
        // Only dir/b.bin's 5,000 bytes are hashed. a.bin and c.bin are decided by the digests the
        // hook remembered.
        EXPECT_EQ(hashed_bytes_total() - hashed, 5000u);
    }
}

TEST_F(EntryLookTest, AStoppedLookEndsWithoutAVerdict) {
    const std::vector<ContentFile> files{{"a.bin", test::random_bytes(3000, 1)}};
    const GameManifest manifest = test::manifest_for(files);
    test::write_file(install_dir() / "a.bin", files[0].bytes);
    std::vector<EntryLook> looks;
    // The stop check returns true from the start, so the call reports failure.
    EXPECT_FALSE(look_at_entries(
        install_dir(), manifest.files, 1, [] { return true; }, nullptr, looks));
}

} // namespace
} // namespace varnis
