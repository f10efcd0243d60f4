/*
 * Tests build_snapshot, which turns an InstallerState and an optional manifest into the launch
 * state and progress figures, and to_json, which serialises them. While work runs, the state's
 * flags pick the launch state in a fixed priority. When idle, the install directory is scanned
 * against the manifest to choose Install, Update or Ready and to count downloaded bytes, where a
 * ".part" file counts only its usable bytes. Further tests cover snapshot_percent's rounding, the
 * installed-version marker's strict reading and pretty writing, reliance on size and modification
 * time, and the JSON key order.
 */
#include "installer/progress_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "installer/installed_version.h"
#include "installer_fixture.h"
#include "support/fake_tool.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class ProgressSnapshotTest : public test::InstallerTest {
protected:
    InstallerProgressSnapshot snapshot(const std::optional<GameManifest>& manifest) {
        return build_snapshot(*installer_, manifest);
    }
    void install(const test::ContentFile& file) {
        test::write_file(install_dir() / file.path, file.bytes);
    }

    test::FakeTools tools_{sandbox_path() / "bin"};
};

// Expected values: 1/3 = 33.3 → 33; 2/3 = 66.7 → 67; 1/200 = 0.5 → 1; 199/200 = 99.5 → 100;
// 300/200 is clamped to 100. With a total of 0, only ready gives 100, yet ready with 0 of 10 stays
// 0.
TEST(SnapshotPercentTest, RoundsHalvesAwayFromZeroWithinZeroToHundred) {
    struct Case {
        std::uint64_t downloaded, total;
        bool ready;
        int percent;
    };
    for (const auto& c : {Case{1, 3, false, 33}, Case{2, 3, false, 67}, Case{1, 200, false, 1},
                          Case{199, 200, false, 100}, Case{300, 200, false, 100},
                          Case{0, 0, true, 100}, Case{0, 0, false, 0}, Case{0, 10, true, 0}}) {
        EXPECT_EQ(snapshot_percent(c.downloaded, c.total, c.ready), c.percent)
            << c.downloaded << "/" << c.total;
    }
}

// With no manifest, the figures come straight from the state's counters, so 1 of 3 gives 33.
TEST_F(ProgressSnapshotTest, WithoutManifestIdleIsInstallWithTheStateCounters) {
    installer_->downloaded_bytes.store(1);
    installer_->total_bytes.store(3);
    installer_->speed_bps.store(77);
    const auto s = snapshot(std::nullopt);
    EXPECT_EQ(s.state, LaunchState::Install);
    EXPECT_EQ(s.remote_version, "0.1.0");
    EXPECT_EQ(s.percent, 33);
    EXPECT_EQ(s.downloaded_bytes, 1u);
    EXPECT_EQ(s.speed_bps, 77u);
    EXPECT_EQ(s.install_dir, install_dir().string());
    EXPECT_FALSE(s.installed_version);
}

// The expected priority is: running, then verifying (only while syncing), then downloading
// (syncing beats paused and error), then paused, then error.
TEST_F(ProgressSnapshotTest, FlagsDecideTheStateInPriorityOrder) {
    struct Case {
        const char* name;
        bool game_running, syncing, verifying, paused, error;
        LaunchState state;
    };
    const auto manifest = test::manifest_for({{"a.bin", "abc"}});
    for (const auto& c : {
             Case{"running_beats_sync", true, true, false, false, false, LaunchState::Running},
             Case{"verifying", false, true, true, false, false, LaunchState::Verifying},
             Case{"downloading", false, true, false, true, true, LaunchState::Downloading},
             Case{"paused_beats_error", false, false, false, true, true, LaunchState::Paused},
             Case{"error", false, false, false, false, true, LaunchState::Error},
         }) {
        SCOPED_TRACE(c.name);
        installer_->game_running.store(c.game_running);
        installer_->syncing.store(c.syncing);
        installer_->verifying.store(c.verifying);
        installer_->paused.store(c.paused);
        installer_->error_message.replace(c.error ? std::optional<std::string>("boom")
                                                  : std::nullopt);
        EXPECT_EQ(snapshot(manifest).state, c.state);
    }
}

TEST_F(ProgressSnapshotTest, IdleScanStates) {
    const test::ContentFile a{"data/a.bin", test::random_bytes(100, 1)};
    const test::ContentFile b{"b.bin", test::random_bytes(50, 2)};
    const auto manifest = test::manifest_for({a, b});

    // With nothing on disk, the state is Install rather than Update.
    EXPECT_EQ(snapshot(manifest).state, LaunchState::Install);

    install(a);
    auto s = snapshot(manifest);
    // Only a.bin is present: 100 of 150 bytes, 66.7 rounded to 67.
    EXPECT_EQ(s.state, LaunchState::Update);
    EXPECT_EQ(s.downloaded_bytes, 100u);
    EXPECT_EQ(s.total_bytes, 150u);
    EXPECT_EQ(s.percent, 67);

    install(b);
    s = snapshot(manifest);
    EXPECT_EQ(s.state, LaunchState::Ready);
    EXPECT_EQ(s.percent, 100);
    EXPECT_EQ(s.remote_version, "1.0.0");
}

TEST_F(ProgressSnapshotTest, OnlyPartialFilesCountTheirUsableBytes) {
    const test::ContentFile a{"a.bin", test::random_bytes(100, 1)};
    const test::ContentFile b{"sub/b.bin", test::random_bytes(50, 2)};
    // This part file is the right first 40 bytes of a.bin.
    test::write_file(install_dir() / "a.bin.part", a.bytes.substr(0, 40));
    test::write_file(install_dir() / "sub/b.bin.part", std::string(80, 'x'));
    const auto s = snapshot(test::manifest_for({a, b}));
    EXPECT_EQ(s.state, LaunchState::Update);
    // b's 80-byte part is counted as 50, its entry's size, so the total is 40 + 50 = 90.
    EXPECT_EQ(s.downloaded_bytes, 40u + 50u);
    EXPECT_EQ(s.total_bytes, 150u);
}

// Something at the path turns Install into Update, but a directory contributes no bytes.
TEST_F(ProgressSnapshotTest, DirectoryInPlaceOfAFileIsPresentButNeverMatches) {
    const test::ContentFile a{"a.bin", "abc"};
    fs::create_directories(install_dir() / "a.bin");
    const auto s = snapshot(test::manifest_for({a}));
    EXPECT_EQ(s.state, LaunchState::Update);
    EXPECT_EQ(s.downloaded_bytes, 0u);
}

// A full-size file with the wrong digest counts nothing; only the 3-byte part beside it counts.
TEST_F(ProgressSnapshotTest, WrongDigestOfTheRightSizeCountsOnlyThePartialBeside) {
    const test::ContentFile a{"a.bin", "abcdef"};
    test::write_file(install_dir() / "a.bin", "abcdeX");
    test::write_file(install_dir() / "a.bin.part", "abc");
    const auto s = snapshot(test::manifest_for({a}));
    EXPECT_EQ(s.state, LaunchState::Update);
    EXPECT_EQ(s.downloaded_bytes, 3u);
}

// Unlike the digest record, which is refused with an upper-case digest, the manifest's digest
// compares case-insensitively.
TEST_F(ProgressSnapshotTest, UpperCaseManifestDigestMatches) {
    const test::ContentFile a{"a.bin", "hello"};
    auto manifest = test::manifest_for({a});
    for (auto& c : manifest.files[0].sha256()) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    install(a);
    EXPECT_EQ(snapshot(manifest).state, LaunchState::Ready);
}

// An empty manifest never reaches Ready. A marker with a version turns Install into Update, and
// the percent stays 0 as snapshot_percent(0, 0, false) gives.
TEST_F(ProgressSnapshotTest, EmptyManifestIsNeverReady) {
    const auto manifest = test::manifest_for({});
    auto s = snapshot(manifest);
    EXPECT_EQ(s.state, LaunchState::Install);
    EXPECT_EQ(s.percent, 0);
    fs::create_directories(install_dir());
    write_installed_version(install_dir(), "1.0.0");
    s = snapshot(manifest);
    EXPECT_EQ(s.state, LaunchState::Update);
    EXPECT_EQ(s.installed_version, "1.0.0");
    EXPECT_EQ(s.percent, 0);
}

// A total of zero with every file matching is Ready, so the percent is 100.
TEST_F(ProgressSnapshotTest, EmptyFilesAllMatchingAreReadyAtHundredPercent) {
    const test::ContentFile a{"a.bin", ""};
    const test::ContentFile b{"b.bin", ""};
    install(a);
    install(b);
    const auto s = snapshot(test::manifest_for({a, b}));
    EXPECT_EQ(s.state, LaunchState::Ready);
    EXPECT_EQ(s.total_bytes, 0u);
    EXPECT_EQ(s.percent, 100);
}

TEST_F(ProgressSnapshotTest, MarkerIsReadStrictly) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    fs::create_directories(install_dir());
    for (const auto& c : {
             // Extra keys are tolerated. A non-string version, a missing key, trailing text,
             // invalid UTF-8 or a top-level array each give no version.
             Case{"{\"version\": \"2.0\", \"extra\": 1}", "2.0"},
             Case{"{\"version\": 2}", std::nullopt},
             Case{"{\"other\": \"2.0\"}", std::nullopt},
             Case{"{\"version\": \"2.0\"} x", std::nullopt},
             Case{"{\"version\": \"\xff\"}", std::nullopt},
             Case{"[\"2.0\"]", std::nullopt},
         }) {
        test::write_file(install_dir() / "installed_version.json", c.text);
        EXPECT_EQ(snapshot(std::nullopt).installed_version, c.version) << c.text;
    }
}

TEST_F(ProgressSnapshotTest, MarkerIsPrettyJsonWithoutTrailingNewline) {
    fs::create_directories(install_dir());
    // Cyrillic text is written as raw UTF-8 rather than escaped.
    write_installed_version(install_dir(), "1.2.3-бета");
    EXPECT_EQ(test::read_file(install_dir() / "installed_version.json"),
              "{\n  \"version\": \"1.2.3-бета\"\n}");
    // A missing directory is not created and nothing fails.
    write_installed_version(sandbox_path() / "missing", "1");
    EXPECT_FALSE(fs::exists(sandbox_path() / "missing"));
}

// An idle poll answers unchanged files of any size from the digest cache:
// rewriting a file's bytes while keeping its length and modification time
// goes unnoticed, and only a new modification time makes it hashed again.
TEST_F(ProgressSnapshotTest, IdlePollReadsOnlyMetadataOfUnchangedFiles) {
    const test::ContentFile a{"a.bin", test::random_bytes(5000, 3)};
    const auto manifest = test::manifest_for({a});
    install(a);
    const fs::path path = install_dir() / a.path;
    ASSERT_EQ(snapshot(manifest).state, LaunchState::Ready);

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    test::write_file(path, test::random_bytes(5000, 4));
    // Putting back both old times hides the new bytes, because the cached digest is reused on
    // matching size and time.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(snapshot(manifest).state, LaunchState::Ready);

    timespec later[2] = {before.st_atim, before.st_mtim};
    // A one-nanosecond change is enough. The modulo keeps the field in range, so 999,999,999 wraps
    // to 0, which still differs.
    later[1].tv_nsec = (later[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(snapshot(manifest).state, LaunchState::Update);
}

TEST_F(ProgressSnapshotTest, JsonHasTheFourteenKeysInOrder) {
    // The scripted df reports 7 blocks of 1 KiB available, so free_space_bytes is expected to be 7
    // × 1024 = 7,168.
    tools_.add("df", "echo 'Filesystem 1K-blocks Used Available Use% Mounted'; "
                     "echo '/dev/x 10 1 7 10% /'");
    installer_->current_file.replace("a.bin");
    installer_->last_exit_code.replace(-9);
    const auto json = to_json(snapshot(std::nullopt));
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    // Key order is checked as well as the set of keys, so to_json must keep insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"state", "percent", "downloaded_bytes", "total_bytes",
                                              "speed_bps", "install_dir", "installed_version",
                                              "remote_version", "free_space_bytes", "current_file",
                                              "error_message", "game_running", "last_exit_code",
                                              "crash_prompt"}));
    EXPECT_EQ(json["free_space_bytes"], 7 * 1024);
    EXPECT_TRUE(json["installed_version"].is_null());
    EXPECT_TRUE(json["error_message"].is_null());
    EXPECT_EQ(json["current_file"], "a.bin");
    EXPECT_EQ(json["last_exit_code"], -9);
}

TEST_F(ProgressSnapshotTest, JsonWritesTheStateAsText) {
    const std::pair<LaunchState, const char*> cases[] = {
        {LaunchState::Install, "install"},     {LaunchState::Update, "update"},
        {LaunchState::Ready, "ready"},         {LaunchState::Downloading, "downloading"},
        {LaunchState::Verifying, "verifying"}, {LaunchState::Paused, "paused"},
        {LaunchState::Running, "running"},     {LaunchState::Error, "error"},
    };
    for (const auto& [state, text] : cases) {
        SCOPED_TRACE(text);
        InstallerProgressSnapshot snapshot;
        snapshot.state = state;
        EXPECT_EQ(to_json(snapshot)["state"], text);
    }
}

TEST_F(ProgressSnapshotTest, InstallDirTextReplacesInvalidUtf8) {
    // The invalid byte 0xFF is expected to come out as U+FFFD, which is EF BF BD in UTF-8, while
    // the rest of the path is kept.
    installer_->install_dir.replace(sandbox_path() / "game\xff");
    EXPECT_EQ(snapshot(std::nullopt).install_dir, (sandbox_path() / "game\xEF\xBF\xBD").string());
}

} // namespace
} // namespace varnis
