/*
 * Checks that an IdleScanner, whatever watcher its factory builds, reports the same launch state,
 * present bytes and installed version after a change made while idle as a fresh scanner built on
 * platform::full_scan_watcher does. The fixture writes every game file except d.bin, so each scan
 * starts in Update with 313,008 of the manifest's 313,708 bytes present. Each case resets the
 * folder and the digest cache, scans once, applies its change and scans again. It then compares
 * the result with the reference and checks whether full_scans() grew. Further tests pin down what
 * forces a full look and how a hard-linked file is handled.
 */
#include "installer/idle_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "installer/installed_version.h"
#include "installer_fixture.h"
#include "platform/directory_watcher.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::ContentFile;

// Fixed seeds make the bytes the same on every run; the sizes sum to 313,708, of which d.bin is
// 700. "./odd//path.bin" lands on disk as odd/path.bin, which is where the odd_path_changed case
// rewrites it.
std::vector<ContentFile> game_files() {
    return {
        {"a.bin", test::random_bytes(4000, 1)},
        {"data/b.pak", test::random_bytes(300'000, 2)},
        {"data/deep/c.dat", test::random_bytes(9000, 3)},
        {"d.bin", test::random_bytes(700, 4)},
        {"Mixed/Case.txt", "case\n"},
        {"./odd//path.bin", "odd"},
    };
}

// The watcher that looks at every file itself, the one whose files the looks
// check (as the launcher watches), and none.
enum class Mode { Watcher, WatcherOfCheckedFiles, Fallback };

// One idle change together with the scan result it must lead to, both from the watching scanner
// and from a full look.
struct Case {
    const char* name;
    // What happens behind the launcher's back.
    std::function<void(const fs::path& dir, const std::vector<ContentFile>& files)> change;
    // Ready only when every manifest file matches: in these cases, only once d.bin appears with
    // its right bytes.
    LaunchState state;
    // Bytes present after the change, counted by hand.
    std::uint64_t present;
    std::optional<std::string> installed_version;
    // Whether the watcher can account for the change without a full look.
    bool incremental;
};

// Rewrites a file but puts back its old access and modification times to the nanosecond, so
// neither time nor length betrays the change. The ASSERTs end only this helper on failure, not the
// calling test.
void keep_times(const fs::path& path, const std::function<void()>& write) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write();
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Rewrites a file so that its modification time moves on by a second: a write
// within the clock's tick would otherwise keep the time the digest cache knows.
void rewrite(const fs::path& path, std::string_view bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    test::write_file(path, bytes);
    timespec times[2] = {before.st_atim, before.st_mtim};
    // Moves the old time forward instead of taking the clock's, so the new time differs even when
    // the write lands within the same tick.
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class IdleScanTest : public test::InstallerTest, public ::testing::WithParamInterface<Mode> {
protected:
    // Same layout as the per-case reset in the first test, so every test starts with d.bin
    // missing; files_ is already initialised when this body runs.
    IdleScanTest() {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (files_[i].path != "d.bin") {
                test::write_file(install_dir() / files_[i].path, files_[i].bytes);
            }
        }
    }

    // Fallback leaves the switch and gets full_scan_watcher, under which every scan is a full
    // look, as the tests expect.
    DirectoryWatcherFactory factory() const {
        switch (GetParam()) {
        case Mode::Watcher:
            return [](const fs::path& root) { return platform::watch_directory_tree(root); };
        case Mode::WatcherOfCheckedFiles:
            return [](const fs::path& root) {
                return platform::watch_directory_tree(root, platform::FileNames::CheckedByUser);
            };
        case Mode::Fallback:
            break;
        }
        return platform::full_scan_watcher;
    }
    bool watching() const { return GetParam() != Mode::Fallback; }

    const std::vector<ContentFile> files_ = game_files();
    const GameManifest manifest_ = test::manifest_for(files_);
    // Everything but d.bin.
    const std::uint64_t installed_ = 4000 + 300'000 + 9000 + 5 + 3;
};

// Each case is checked against fixed numbers and against a full look made after the change, so the
// incremental path cannot drift from the full one.
TEST_P(IdleScanTest, AChangeWhileIdleShowsInTheNextScanAsAFullLookSeesIt) {
    const Case cases[] = {
        {"nothing", [](auto&, auto&) {}, LaunchState::Update, installed_, std::nullopt, true},
        {"added",
         [](const fs::path& dir, auto& files) { test::write_file(dir / "d.bin", files[3].bytes); },
         LaunchState::Ready, installed_ + 700, std::nullopt, true},
        {"changed",
         [](const fs::path& dir, auto&) { rewrite(dir / "a.bin", test::random_bytes(4000, 9)); },
         LaunchState::Update, installed_ - 4000, std::nullopt, true},
        {"changed_keeping_time_and_length",
         [](const fs::path& dir, auto&) {
             // The digest cache vouches for it, in a full look as well.
             keep_times(dir / "data/b.pak", [&] {
                 test::write_file(dir / "data/b.pak", test::random_bytes(300'000, 9));
             });
         },
         LaunchState::Update, installed_, std::nullopt, true},
        {"removed", [](const fs::path& dir, auto&) { fs::remove(dir / "data/deep/c.dat"); },
         LaunchState::Update, installed_ - 9000, std::nullopt, true},
        {"truncated", [](const fs::path& dir, auto&) { fs::resize_file(dir / "data/b.pak", 1000); },
         LaunchState::Update, installed_ - 300'000, std::nullopt, true},
        {"partial_added",
         [](const fs::path& dir, auto& files) {
             // A partial file counts toward present bytes: 313,008 + 123.
             test::write_file(dir / "d.bin.part", files[3].bytes.substr(0, 123));
         },
         LaunchState::Update, installed_ + 123, std::nullopt, true},
        {"renamed_away",
         [](const fs::path& dir, auto&) { fs::rename(dir / "a.bin", dir / "a.bin.old"); },
         LaunchState::Update, installed_ - 4000, std::nullopt, true},
        {"case_of_a_name_changed",
         [](const fs::path& dir, auto&) {
             // The rename drops the 5 bytes of "case\n", because a name differing only in case no
             // longer matches the manifest entry.
             fs::rename(dir / "Mixed/Case.txt", dir / "Mixed/case.txt");
         },
         LaunchState::Update, installed_ - 5, std::nullopt, true},
        {"marker_written",
         [](const fs::path& dir, auto&) { write_installed_version(dir, "0.9.0"); },
         LaunchState::Update, installed_, "0.9.0", true},
        {"odd_path_changed",
         [](const fs::path& dir, auto&) { rewrite(dir / "odd/path.bin", "ODD"); },
         LaunchState::Update, installed_ - 3, std::nullopt, true},
        {"directory_replaced",
         [](const fs::path& dir, auto&) {
             // Replacing a whole directory is expected to cost a full look (incremental is false),
             // and the new 5-byte c.dat does not match.
             fs::remove_all(dir / "data/deep");
             test::write_file(dir / "data/deep/c.dat", "other");
         },
         LaunchState::Update, installed_ - 9000, std::nullopt, false},
        {"file_replaced_by_a_directory",
         [](const fs::path& dir, auto&) {
             // A directory now stands where a file was; the 4000 bytes of a.bin no longer count.
             fs::remove(dir / "a.bin");
             fs::create_directories(dir / "a.bin");
         },
         LaunchState::Update, installed_ - 4000, std::nullopt, false},
        {"link_added",
         [](const fs::path& dir, auto& files) {
             // The link's target lies outside the install folder, yet the expected Ready and +700
             // show the scan counting the target's bytes under d.bin.
             test::write_file(dir.parent_path() / "outside.bin", files[3].bytes);
             fs::create_symlink(dir.parent_path() / "outside.bin", dir / "d.bin");
         },
         LaunchState::Ready, installed_ + 700, std::nullopt, false},
        {"install_dir_replaced",
         [](const fs::path& dir, auto& files) {
             // The folder is moved away and a new one made under the same path holding only d.bin,
             // so present is just 700.
             fs::rename(dir, dir.parent_path() / "old-game");
             test::write_file(dir / "d.bin", files[3].bytes);
         },
         LaunchState::Update, 700, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same installed game.
        fs::remove_all(install_dir());
        fs::remove_all(sandbox_path() / "old-game");
        fs::remove(sandbox_path() / "outside.bin");
        // Without this, digests cached by an earlier case would carry over, e.g. the one vouching
        // for b.pak in changed_keeping_time_and_length.
        clear_sha256_cache();
        for (const auto& file : files_) {
            if (file.path != "d.bin") {
                test::write_file(install_dir() / file.path, file.bytes);
            }
        }
        // A new scanner per case, so its first scan is a full look and full_before is counted from
        // there.
        IdleScanner scanner(factory());
        const IdleScan before = scanner.scan(install_dir(), manifest_);
        ASSERT_EQ(before.state, LaunchState::Update);
        ASSERT_EQ(before.present_bytes, installed_);
        const auto full_before = scanner.full_scans();

        c.change(install_dir(), files_);
        const IdleScan after = scanner.scan(install_dir(), manifest_);
        // Built only after the change, so it has no earlier state to reuse.
        IdleScanner reference(platform::full_scan_watcher);
        const IdleScan full = reference.scan(install_dir(), manifest_);

        EXPECT_EQ(after.state, c.state);
        EXPECT_EQ(after.present_bytes, c.present);
        // The total comes from the manifest and stays 313,708 whatever the disk holds.
        EXPECT_EQ(after.total_bytes, installed_ + 700);
        EXPECT_EQ(after.installed_version, c.installed_version);
        EXPECT_EQ(after.state, full.state);
        EXPECT_EQ(after.present_bytes, full.present_bytes);
        EXPECT_EQ(after.installed_version, full.installed_version);
        // With a watcher, the counter must stay put exactly for incremental cases; the fallback
        // adds one full look per scan.
        if (watching()) {
            EXPECT_EQ(scanner.full_scans() == full_before, c.incremental);
        } else {
            EXPECT_EQ(scanner.full_scans(), full_before + 1);
        }
        // And the look after that agrees again.
        EXPECT_EQ(scanner.scan(install_dir(), manifest_).present_bytes, full.present_bytes);
    }
}

// A watching scanner reuses its first look for a second scan of the same folder and manifest (one
// full look, against two for the fallback). A changed manifest, a cleared digest cache or another
// folder each cost one more.
TEST_P(IdleScanTest, AnotherManifestOrDirectoryOrADigestCacheChangeMeansAFullLook) {
    IdleScanner scanner(factory());
    scanner.scan(install_dir(), manifest_);
    scanner.scan(install_dir(), manifest_);
    const auto steady = scanner.full_scans();
    EXPECT_EQ(steady, watching() ? 1u : 2u);

    auto other = manifest_;
    other.files.pop_back();
    scanner.scan(install_dir(), other);
    EXPECT_EQ(scanner.full_scans(), steady + 1);

    clear_sha256_cache();
    scanner.scan(install_dir(), other);
    EXPECT_EQ(scanner.full_scans(), steady + 2);

    test::write_file(sandbox_path() / "elsewhere/a.bin", files_[0].bytes);
    const auto elsewhere = scanner.scan(sandbox_path() / "elsewhere", other);
    EXPECT_EQ(scanner.full_scans(), steady + 3);
    // Only a.bin, of 4000 bytes, exists in the other folder.
    EXPECT_EQ(elsewhere.present_bytes, 4000u);
}

// A file of the game with a second name elsewhere changes through that name
// without an event here: when the look finds one, every later scan looks at
// everything, so a change made through the other name shows at once.
TEST_P(IdleScanTest, AFileWithASecondNameElsewhereIsNeverTakenAsUnchanged) {
    const fs::path outside = sandbox_path() / "outside.bin";
    // a.bin now has a second name outside the watched tree, so writes through that name raise no
    // event inside it.
    fs::create_hard_link(install_dir() / "a.bin", outside);
    IdleScanner scanner(factory());
    EXPECT_EQ(scanner.scan(install_dir(), manifest_).present_bytes, installed_);
    EXPECT_EQ(scanner.scan(install_dir(), manifest_).present_bytes, installed_);
    rewrite(outside, test::random_bytes(4000, 9));
    // a.bin's new bytes fail its digest, so its 4000 bytes drop out even though nothing changed
    // through the watched name.
    EXPECT_EQ(scanner.scan(install_dir(), manifest_).present_bytes, installed_ - 4000);
}

// Runs every test once per Mode; the lambda gives each instance a readable name, and Fallback
// falls out of the switch to the final return.
INSTANTIATE_TEST_SUITE_P(Watching, IdleScanTest,
                         ::testing::Values(Mode::Watcher, Mode::WatcherOfCheckedFiles,
                                           Mode::Fallback),
                         [](const auto& info) {
                             switch (info.param) {
                             case Mode::Watcher:
                                 return "Watcher";
                             case Mode::WatcherOfCheckedFiles:
                                 return "WatcherOfCheckedFiles";
                             case Mode::Fallback:
                                 break;
                             }
                             return "Fallback";
                         });

} // namespace
} // namespace varnis
