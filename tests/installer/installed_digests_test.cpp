/*
 * Checks that a synchronisation writes a JSON record into the install directory holding each
 * file's path, size, modification time and SHA-256, and that a later start trusts it instead of
 * hashing again. The fixture writes three files and synchronises against an address that serves
 * nothing. It simulates a restart by clearing the digest cache and making a fresh installer state
 * for the same directory. Each test compares hashed_bytes_total before and after a snapshot or
 * synchronisation to see whether file bytes were read. Parametrised suites alter a file or damage
 * the record's text, then check the reported state and whether the record is rebuilt.
 */
#include "installer/digest_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/digest_cache.h"
#include "installer/file_digest.h"
#include "installer/progress_snapshot.h"
#include "installer_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::ContentFile;

// Nothing to download in these tests: a request would fail at once.
constexpr const char* kNoServer = "http://127.0.0.1:9";

// If stat fails, this records a failed expectation and returns the zeroed timespec rather than
// aborting the test.
timespec modified_time(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim;
}

void set_modified_time(const fs::path& path, timespec when) {
    // Slot 0 is the access time, left alone by UTIME_OMIT; slot 1 sets the modification time to
    // the nanosecond. A flag of 0 follows symlinks.
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// An installed game whose digests are recorded, and a "restart": a fresh
// installer state and a digest cache that has forgotten everything but what
// the record in the install directory says.
class InstalledDigestsTest : public test::InstallerTest {
protected:
    // Every test starts with the game's bytes on disk but nothing hashed or recorded yet, so the
    // first install() is what creates the record.
    InstalledDigestsTest() {
        for (const auto& file : files_) {
            test::write_file(install_dir() / file.path, file.bytes);
        }
    }

    // This is the expected byte count when every file counts as present or every file is hashed.
    // For these three files it is 70,000 + 300,000 + 9,000 = 379,000.
    std::uint64_t total() const { return total_size(manifest_); }

    // The first synchronisation hashes everything it finds and records it.
    void install() {
        // With kNoServer, any attempt to download would fail, so a Ready result proves every file
        // was accepted from the bytes already on disk.
        const auto result = sync(manifest_, kNoServer);
        ASSERT_TRUE(result) << result.error().text;
        ASSERT_EQ(result->state, LaunchState::Ready);
    }

    // The cache is cleared first, so only the record on disk can spare the hashing. The fresh
    // state has to be pointed at the same install directory again.
    void restart() {
        clear_sha256_cache();
        installer_ = std::make_shared<InstallerState>();
        installer_->install_dir.replace(install_dir());
    }

    // Whole is the default look. Tests that also cover Bounded pass it explicitly, and Bounded may
    // leave work to the idle scanner's background thread.
    InstallerProgressSnapshot snapshot(ScanWait wait = ScanWait::Whole) {
        return build_snapshot(*installer_, std::make_shared<const GameManifest>(manifest_), wait);
    }

    // The file name is spelled out here rather than taken from a constant, so a renamed record
    // would fail these tests.
    fs::path record() const { return install_dir() / "installed_digests.json"; }

    // Order matters: tests index the record and manifest_.files by position, with 0 for a.bin and
    // 1 for data/b.pak. Fixed seeds make the bytes the same on every run.
    const std::vector<ContentFile> files_{{"a.bin", test::random_bytes(70'000, 1)},
                                          {"data/b.pak", test::random_bytes(300'000, 2)},
                                          {"data/deep/c.dat", test::random_bytes(9'000, 3)}};
    const GameManifest manifest_ = test::manifest_for(files_);
};

TEST_F(InstalledDigestsTest, TheRecordHoldsEachFileAsItWasHashed) {
    install();
    const auto recorded = read_digest_record(install_dir());
    ASSERT_TRUE(recorded);
    // The record lists the files in manifest order, one entry each.
    ASSERT_EQ(recorded->size(), files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const auto& digest = (*recorded)[i];
        EXPECT_EQ(digest.path, files_[i].path);
        EXPECT_EQ(digest.size, files_[i].bytes.size());
        // manifest_for computed these digests from the same bytes, so a match means the record
        // holds the real lowercase hex digest.
        EXPECT_EQ(digest.sha256, manifest_.files[i].sha256());
        const timespec modified = modified_time(install_dir() / files_[i].path);
        EXPECT_EQ(digest.modified.tv_sec, modified.tv_sec);
        EXPECT_EQ(digest.modified.tv_nsec, modified.tv_nsec);
    }
    // Pretty at the top like the launcher's other records, a line per file.
    const std::string text = test::read_file(record());
    // Only the opening is pinned, because modified_ns changes from run to run. The expected text
    // shows the top-level keys on their own lines and each file entry on a single line.
    EXPECT_TRUE(
        text.starts_with("{\n  \"format\": \"varnis-installed-digests-1\",\n  \"files\": [\n"
                         "    {\"path\": \"a.bin\", \"size\": 70000, \"modified_ns\": "))
        << text;
    // The record ends at the closing brace with no newline after it.
    EXPECT_TRUE(text.ends_with("}\n  ]\n}")) << text;
}

// Full downloaded_bytes with an unchanged hash counter shows that all three files were vouched for
// by the record alone, both on a snapshot and on a synchronisation.
TEST_F(InstalledDigestsTest, ARestartWithAnUnchangedGameHashesNothing) {
    install();
    restart();
    const auto hashed = hashed_bytes_total();
    const auto idle = snapshot();
    EXPECT_EQ(idle.state, LaunchState::Ready);
    EXPECT_EQ(idle.downloaded_bytes, total());
    EXPECT_EQ(hashed_bytes_total(), hashed);

    // A synchronisation after the restart trusts the record as well.
    restart();
    const auto result = sync(manifest_, kNoServer);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Ready);
    EXPECT_EQ(hashed_bytes_total(), hashed);
}

// keep_time puts back the old modification time after the write. hashed says whether the new bytes
// are expected to be read in full.
struct ChangeCase {
    const char* name;
    std::string bytes; // the new content of data/b.pak
    bool keep_time;
    bool hashed;
};

class ChangedBehindTheLaunchersBackTest : public InstalledDigestsTest,
                                          public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedBehindTheLaunchersBackTest, ShowsAsUpdate) {
    const auto& c = GetParam();
    install();
    restart();
    const fs::path changed = install_dir() / "data/b.pak";
    const timespec before = modified_time(changed);
    // Both cases write bytes that differ from the manifest's, so data/b.pak must end up counted as
    // missing either way.
    test::write_file(changed, c.bytes);
    timespec after = before;
    if (!c.keep_time) {
        after.tv_sec += 1; // a write within the clock's tick could keep it
    }
    set_modified_time(changed, after);

    const auto hashed = hashed_bytes_total();
    const auto idle = snapshot();
    EXPECT_EQ(idle.state, LaunchState::Update);
    // Only data/b.pak drops out, and it has no partial file: 379,000 − 300,000 = 79,000.
    EXPECT_EQ(idle.downloaded_bytes, total() - 300'000);
    // If the size matches but the time moved, the file is read: 300,000 bytes. If the size
    // differs, the file is rejected without being read: 0.
    EXPECT_EQ(hashed_bytes_total() - hashed, c.hashed ? c.bytes.size() : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedBehindTheLaunchersBackTest,
    ::testing::Values(
        // Same length, other bytes, another time: the record no longer vouches.
        ChangeCase{"time_changed", test::random_bytes(300'000, 9), false, true},
        // The time put back, but the length tells at once.
        ChangeCase{"time_kept_length_changed", test::random_bytes(299'999, 9), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Even though the record vouches for every file, a repair hashes all 379,000 bytes.
TEST_F(InstalledDigestsTest, ARepairReadsEveryByteEvenWithAFullRecord) {
    install();
    restart();
    ASSERT_EQ(read_digest_record(install_dir())->size(), files_.size());
    const auto hashed = hashed_bytes_total();
    const auto result = sync(manifest_, kNoServer, {.repair = true});
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Ready);
    EXPECT_EQ(hashed_bytes_total() - hashed, total());
    // And what it read is recorded again.
    EXPECT_EQ(read_digest_record(install_dir())->size(), files_.size());
}

// Only the identity control is trusted. Each other spoiler must leave the record ignored.
struct RecordCase {
    const char* name;
    // Makes the record's text damaged or foreign; identity for the control.
    std::function<std::string(std::string)> spoil;
    bool trusted;
};

// Replaces the first occurrence only; for example, replaced("a.bin a.bin", "a.bin", "b") gives "b
// a.bin". If the text is not found, an expectation fails and the text comes back unchanged.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class SpoiltRecordTest : public InstalledDigestsTest,
                         public ::testing::WithParamInterface<RecordCase> {};

// The record claims that a file whose bytes were changed (length and time
// kept) still has its manifest digest. Only a sound record of ours is
// believed; any other is ignored, the files are hashed and it is rebuilt,
// after a look on the window's thread as after one that may block.
TEST_P(SpoiltRecordTest, IsNeverTrustedAndIsRebuilt) {
    const auto& c = GetParam();
    // Each pass rewrites the original bytes and restarts before install(), so the Bounded pass
    // starts from the same record and files as the Whole pass.
    for (const ScanWait wait : {ScanWait::Whole, ScanWait::Bounded}) {
        SCOPED_TRACE(wait == ScanWait::Whole ? "whole" : "bounded");
        for (const auto& file : files_) {
            test::write_file(install_dir() / file.path, file.bytes);
        }
        restart();
        install();
        const fs::path changed = install_dir() / "data/b.pak";
        const timespec kept = modified_time(changed);
        // Same length and the old time put back: only a record that is believed would let this
        // file pass as unchanged.
        test::write_file(changed, test::random_bytes(300'000, 7));
        set_modified_time(changed, kept);
        const std::string sound = test::read_file(record());
        test::write_file(record(), c.spoil(sound));
        restart();

        const auto hashed = hashed_bytes_total();
        const auto idle = snapshot(wait);
        // A bounded look may hash and rewrite the record in the background. Waiting makes the
        // counter and record checks see the finished work.
        installer_->idle_scanner.wait_for_background();
        if (c.trusted) {
            EXPECT_EQ(idle.state, LaunchState::Ready);
            EXPECT_EQ(hashed_bytes_total(), hashed);
            // A trusted record is left byte-for-byte as it was.
            EXPECT_EQ(test::read_file(record()), sound);
            continue;
        }
        EXPECT_EQ(idle.state, LaunchState::Update);
        // An untrusted record means all 379,000 bytes are read.
        EXPECT_EQ(hashed_bytes_total() - hashed, total());
        const auto rebuilt = read_digest_record(install_dir());
        ASSERT_TRUE(rebuilt);
        ASSERT_EQ(rebuilt->size(), files_.size());
        // Entry 1 now holds the digest of the altered bytes, while entry 0 still matches the
        // manifest.
        EXPECT_EQ((*rebuilt)[1].path, "data/b.pak");
        EXPECT_NE((*rebuilt)[1].sha256, manifest_.files[1].sha256());
        EXPECT_EQ((*rebuilt)[0].sha256, manifest_.files[0].sha256());

        // Rebuilt, it spares the next start the hashing.
        restart();
        const auto before_next = hashed_bytes_total();
        // It is still Update because data/b.pak really differs, but the rebuilt record now answers
        // that without hashing.
        EXPECT_EQ(snapshot(wait).state, LaunchState::Update);
        installer_->idle_scanner.wait_for_background();
        EXPECT_EQ(hashed_bytes_total(), before_next);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiltRecordTest,
    ::testing::Values(
        RecordCase{"sound", [](std::string text) { return text; }, true},
        RecordCase{"not_json", [](std::string) { return std::string("{\"format\": "); }, false},
        RecordCase{"byte_order_mark", [](std::string text) { return "\xEF\xBB\xBF" + text; },
                   false},
        RecordCase{"cut_short", [](std::string text) { return text.substr(0, text.size() / 2); },
                   false},
        RecordCase{"trailing_text", [](std::string text) { return text + "x"; }, false},
        RecordCase{"foreign_format",
                   [](std::string text) {
                       // The format string appears once, at the top, so only the format name
                       // changes.
                       return replaced(text, "varnis-installed-digests-1", "other-digests-1");
                   },
                   false},
        RecordCase{"format_missing",
                   [](std::string text) {
                       // Removing the whole format line, comma included, keeps the rest of the
                       // text valid JSON.
                       return replaced(text, "\"format\": \"varnis-installed-digests-1\",", "");
                   },
                   false},
        RecordCase{"unknown_key",
                   [](std::string text) {
                       // The search text matches the first file entry, so only a.bin gains the
                       // extra key.
                       return replaced(text, "{\"path\": \"a.bin\"",
                                       "{\"inode\": 1, \"path\": \"a.bin\"");
                   },
                   false},
        RecordCase{"key_twice",
                   [](std::string text) {
                       // Here the first path would be x.bin and the second a.bin; the record is
                       // expected to be refused either way.
                       return replaced(text, "{\"path\": \"a.bin\"",
                                       "{\"path\": \"x.bin\", \"path\": \"a.bin\"");
                   },
                   false},
        RecordCase{"path_outside",
                   [](std::string text) {
                       return replaced(text, "\"path\": \"a.bin\"", "\"path\": \"../a.bin\"");
                   },
                   false},
        RecordCase{"size_as_text",
                   [](std::string text) {
                       return replaced(text, "\"size\": 70000", "\"size\": \"70000\"");
                   },
                   false},
        RecordCase{"digest_in_upper_case",
                   [](std::string text) {
                       // The 11 skipped characters are "sha256": " itself. The loop then
                       // uppercases the 64 hex digits of the first entry's digest.
                       const auto at = text.find("\"sha256\": \"") + 11;
                       for (std::size_t i = at; i < at + 64; ++i) {
                           text[i] = static_cast<char>(std::toupper(text[i]));
                       }
                       return text;
                   },
                   false},
        RecordCase{"top_level_array", [](std::string text) { return "[" + text + "]"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A record that also holds many files the manifest does not list (a game
// that once had them, another launcher's mistake) is trusted for the files it
// lists, and loses the rest at the next write, whichever look comes next.
TEST_F(InstalledDigestsTest, EntriesTheManifestDoesNotListAreDroppedAtTheNextWrite) {
    // Each kind of next look starts from its own fresh install, because the loop body restarts and
    // installs again.
    enum class Next { BoundedLook, WholeLook, Synchronisation };
    for (const Next next : {Next::BoundedLook, Next::WholeLook, Next::Synchronisation}) {
        SCOPED_TRACE(static_cast<int>(next));
        restart();
        install();
        auto digests = *read_digest_record(install_dir());
        ASSERT_EQ(digests.size(), files_.size());
        const auto sound = digests;
        // There are 5,000 entries absent from the manifest, spread over 50 folders (i / 100). Each
        // fake digest is one hex digit repeated 64 times, chosen by i % 16.
        for (int i = 0; i < 5000; ++i) {
            digests.push_back({fmt::format("gone/d{:02}/f{:05}.bin", i / 100, i),
                               4096,
                               {1'700'000'000, i},
                               std::string(64, "0123456789abcdef"[i % 16])});
        }
        ASSERT_TRUE(write_digest_record(install_dir(), digests));
        // Too large for the window's thread to read.
        ASSERT_GT(fs::file_size(record()), 256u * 1024);
        restart();

        const auto hashed = hashed_bytes_total();
        if (next == Next::Synchronisation) {
            install();
        } else {
            // The look may finish on the calling thread (Ready) or hand off to the background
            // (Verifying). Either is accepted here.
            EXPECT_THAT(
                snapshot(next == Next::WholeLook ? ScanWait::Whole : ScanWait::Bounded).state,
                ::testing::AnyOf(LaunchState::Ready, LaunchState::Verifying));
            installer_->idle_scanner.wait_for_background();
            // Once the background work is done, even a bounded look answers Ready.
            EXPECT_EQ(snapshot(ScanWait::Bounded).state, LaunchState::Ready);
        }
        // The three listed files are still vouched for, so nothing is hashed.
        EXPECT_EQ(hashed_bytes_total(), hashed);
        // Equality with the sound list means all 5,000 extras are gone and the three real entries
        // keep their values and order.
        EXPECT_EQ(read_digest_record(install_dir()), sound);
    }
}

// No record reads as an empty optional, which differs from a written empty list that reads back as
// an empty vector. The size 18,446,744,073,709,551,615 is 2^64 − 1, the largest std::uint64_t.
TEST(DigestRecordTest, ReadsBackWhatItWritesAndNothingWithoutARecord) {
    test::Sandbox sandbox;
    EXPECT_FALSE(read_digest_record(sandbox.path()));
    const std::vector<RecordedDigest> digests = {
        {"a \"quoted\" \\ name", 0, {0, 0}, std::string(64, 'a')},
        {"data/Ünïcode.bin",
         18'446'744'073'709'551'615u,
         {1'700'000'000, 999'999'999},
         std::string(64, '0')}};
    ASSERT_TRUE(write_digest_record(sandbox.path(), digests));
    EXPECT_EQ(read_digest_record(sandbox.path()), digests);
    ASSERT_TRUE(write_digest_record(sandbox.path(), std::vector<RecordedDigest>{}));
    EXPECT_EQ(read_digest_record(sandbox.path()), std::vector<RecordedDigest>{});
}

TEST(DigestRecordTest, ARecordOfManyPartsReadsBackWhole) {
    // Several times the writer's part size, so lines fall across parts.
    test::Sandbox sandbox;
    std::vector<RecordedDigest> digests;
    // Each of the 3,000 entries gets its own size (i × 4096), its own seconds and nanoseconds, and
    // a path across 30 folders.
    for (int i = 0; i < 3000; ++i) {
        digests.push_back({fmt::format("GameData/d{:04}/f{:05}.bin", i / 100, i),
                           static_cast<std::uint64_t>(i) * 4096,
                           {1'700'000'000 + i, i},
                           std::string(64, "0123456789abcdef"[i % 16])});
    }
    ASSERT_TRUE(write_digest_record(sandbox.path(), digests));
    // This threshold is 4 × 64 × 1024 = 262,144 bytes.
    EXPECT_GT(std::filesystem::file_size(sandbox.path() / kInstalledDigestsRecordName),
              4u * 64 * 1024);
    EXPECT_EQ(read_digest_record(sandbox.path()), digests);
}

} // namespace
} // namespace varnis
