#include "installer/delta_sync.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <latch>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/quoted_path.h"
#include "core/task_runtime.h"
#include "installer/installed_files.h"
#include "installer/obsolete_files.h"
#include "installer_fixture.h"
#include "support/fake_tool.h"
#include "support/nginx_server.h"
#include "support/scripted_http_server.h"
#include "support/switching_proxy.h"

namespace varnis {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using test::ContentFile;

std::vector<ContentFile> game_files() {
    return {
        {"Game.app/Contents/MacOS/Game", test::random_bytes(3000, 1)},
        {"data/level1.pak", test::random_bytes(300'000, 2)},
        {"data/level2.pak", test::random_bytes(70'000, 3)},
        {"readme.txt", "Varnis of the Krulen\n"},
        {"empty.dat", ""},
    };
}

class DeltaSyncTest : public test::InstallerTest {
protected:
    DeltaSyncTest() {
        test::publish(sandbox_path() / "cdn", files_);
        // Records the quarantine tool's arguments instead of touching anything.
        tools_.add("xattr", "echo \"$@\" >> \"$(dirname \"$0\")/xattr.log\"");
    }

    bool all_installed() const {
        return std::all_of(files_.begin(), files_.end(),
                           [&](const ContentFile& f) { return installed_as(f); });
    }

    const std::vector<ContentFile> files_ = game_files();
    const GameManifest manifest_ = test::manifest_for(files_, "1.4.0");
    test::FakeTools tools_{sandbox_path() / "bin"};
    test::NginxServer nginx_{sandbox_path() / "cdn", sandbox_path() / "nginx"};
};

TEST_F(DeltaSyncTest, FreshInstallThenARepeatThatDownloadsNothing) {
    const auto first = sync(manifest_, nginx_.base_url());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->state, LaunchState::Ready);
    EXPECT_EQ(first->percent, 100);
    EXPECT_EQ(first->installed_version, "1.4.0");
    EXPECT_TRUE(all_installed());
    EXPECT_FALSE(installer_->syncing.load());
    EXPECT_FALSE(installer_->current_file.copy());
    EXPECT_EQ(test::read_file(install_dir() / "installed_version.json"),
              "{\n  \"version\": \"1.4.0\"\n}");
    EXPECT_EQ(test::read_file(tools_.dir() / "xattr.log"),
              "-dr com.apple.quarantine " + (install_dir() / "Game.app").string() + "\n");
    EXPECT_THAT(log(),
                HasSubstr("[INFO] Delta sync complete for v1.4.0: downloaded 373021 bytes in "));
    EXPECT_THAT(log(), HasSubstr("MB/s), pruned 0 obsolete file(s)\n"));
    const auto installed_lines = test::count_of(log(), "[INFO] Installed ");
    EXPECT_EQ(installed_lines, files_.size());

    const auto repeat = sync(manifest_, nginx_.base_url());
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->state, LaunchState::Ready);
    EXPECT_EQ(repeat->speed_bps, 0u);
    EXPECT_EQ(test::count_of(log(), "[INFO] Installed "), installed_lines);
    EXPECT_THAT(log(), HasSubstr(fmt::format("[INFO] All 5 files in {} match manifest v1.4.0\n",
                                             quoted_path(install_dir()))));
}

TEST_F(DeltaSyncTest, PartialFilesAreResumedThroughNginxRanges) {
    const auto& pak = files_[1];
    test::write_file(install_dir() / (pak.path + ".part"), pak.bytes.substr(0, 123'456));
    ASSERT_TRUE(sync(manifest_, nginx_.base_url()));
    EXPECT_TRUE(all_installed());
    EXPECT_FALSE(fs::exists(install_dir() / (pak.path + ".part")));
    EXPECT_THAT(log(),
                HasSubstr("[INFO] Resuming \"data/level1.pak\" from byte 123456 / 300000 via HTTP "
                          "Range (attempt 1/3)\n"));
    EXPECT_THAT(nginx_.access_log(),
                HasSubstr("\"GET /files/data/level1.pak HTTP/1.1\" 206 176544 "))
        << nginx_.access_log();
}

TEST_F(DeltaSyncTest, RepairOfAnIntactInstallHashesEveryFileAgain) {
    ASSERT_TRUE(sync(manifest_, nginx_.base_url()));
    // Damage a file without changing its length or modification time: only
    // a fresh hash notices.
    const fs::path damaged = install_dir() / files_[2].path;
    const auto when = fs::last_write_time(damaged);
    test::write_file(damaged, test::random_bytes(files_[2].bytes.size(), 99));
    fs::last_write_time(damaged, when);
    ASSERT_EQ(sync(manifest_, nginx_.base_url())->state, LaunchState::Ready);
    EXPECT_FALSE(installed_as(files_[2]));

    const auto repaired = sync(manifest_, nginx_.base_url(), {.repair = true});
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->state, LaunchState::Ready);
    EXPECT_TRUE(all_installed());

    const auto intact = sync(manifest_, nginx_.base_url(), {.repair = true});
    ASSERT_TRUE(intact);
    EXPECT_EQ(intact->state, LaunchState::Ready);
    EXPECT_EQ(test::count_of(log(), "[INFO] All 5 files in "), 2u);
}

TEST_F(DeltaSyncTest, ObsoleteFilesArePrunedWhileSparedNamesStay) {
    // v1.3.0 installed two files that v1.4.0 no longer lists.
    std::vector<ContentFile> older = files_;
    older.push_back({"data/old.pak", "old"});
    older.push_back({"deep/er/gone.txt", "gone"});
    test::publish(sandbox_path() / "cdn", older);
    ASSERT_TRUE(sync(test::manifest_for(older, "1.3.0"), nginx_.base_url()));
    for (const auto* name :
         {"data/old.pak.part", "data/._old.pak", ".DS_Store", "last_launch.json"}) {
        test::write_file(install_dir() / name, "x");
    }
    const auto result = sync(manifest_, nginx_.base_url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->state, LaunchState::Ready);
    EXPECT_FALSE(fs::exists(install_dir() / "data/old.pak"));
    // The partial file of a pruned file goes with it.
    EXPECT_FALSE(fs::exists(install_dir() / "data/old.pak.part"));
    EXPECT_FALSE(fs::exists(install_dir() / "deep/er/gone.txt"));
    EXPECT_TRUE(fs::is_directory(install_dir() / "deep/er"));
    for (const auto* name :
         {"data/._old.pak", ".DS_Store", "last_launch.json", "installed_digests.json"}) {
        EXPECT_TRUE(fs::exists(install_dir() / name)) << name;
    }
    EXPECT_THAT(
        log(),
        HasSubstr("[INFO] Removed obsolete file not in manifest v1.4.0: \"data/old.pak\"\n"));
    // The partial file is part of its file: one line, one count.
    EXPECT_EQ(test::count_of(log(), "[INFO] Removed obsolete file not in manifest v1.4.0: "), 2u);
    EXPECT_THAT(log(), Not(HasSubstr(".part\"\n")));
    EXPECT_THAT(log(), HasSubstr("[INFO] Pruned 2 obsolete file(s) for manifest v1.4.0\n"));
}

TEST_F(DeltaSyncTest, PruneListsDeletedPathsAndSparesEverythingForAnEmptyManifest) {
    test::write_file(install_dir() / "a/b.txt", "x");
    test::write_file(install_dir() / "keep.pak", "x");
    test::write_file(install_dir() / "user.txt", "x");
    fs::create_symlink(install_dir() / "keep.pak", install_dir() / "link.pak");
    // Without a record nothing was installed here, so nothing goes.
    EXPECT_TRUE(
        prune_obsolete_manifest_files(install_dir(), test::manifest_for({{"keep.pak", "x"}}))
            .empty());
    write_installed_files(install_dir(), {"a/b.txt", "keep.pak", "link.pak", "missing.bin"});
    EXPECT_TRUE(prune_obsolete_manifest_files(install_dir(), test::manifest_for({})).empty());
    const auto removed =
        prune_obsolete_manifest_files(install_dir(), test::manifest_for({{"keep.pak", "x"}}));
    EXPECT_EQ(removed, std::vector<std::string>{"a/b.txt"});
    // Links are neither followed nor deleted; unrecorded files stay.
    EXPECT_TRUE(fs::is_symlink(install_dir() / "link.pak"));
    EXPECT_TRUE(fs::exists(install_dir() / "user.txt"));
    EXPECT_EQ(read_installed_files(install_dir()), std::vector<std::string>{"keep.pak"});
}

TEST_F(DeltaSyncTest, FreeSpaceShortByOneByteFailsAndExactlyEnoughProceeds) {
    // df reports 4 KiB free.
    tools_.add("df", "echo h; echo 'fake 100 0 4 0% /'");
    const ContentFile a{"a.bin", test::random_bytes(2048, 1)};
    const ContentFile b{"b.bin", test::random_bytes(2049, 2)};
    test::publish(sandbox_path() / "cdn", {a, b});
    const auto manifest = test::manifest_for({a, b});

    const auto short_by_one = sync(manifest, nginx_.base_url());
    ASSERT_FALSE(short_by_one);
    EXPECT_EQ(short_by_one.error().text, "Недостаточно свободного места на диске");
    EXPECT_EQ(build_snapshot(*installer_, manifest).state, LaunchState::Error);
    EXPECT_FALSE(installer_->syncing.load());
    EXPECT_THAT(log(), HasSubstr("[ERROR] Недостаточно свободного места на диске\n"));
    EXPECT_FALSE(fs::exists(install_dir() / "a.bin"));

    // One byte already in a partial file leaves exactly 4096 to fetch.
    test::write_file(install_dir() / "b.bin.part", b.bytes.substr(0, 1));
    const auto exact = sync(manifest, nginx_.base_url());
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->state, LaunchState::Ready);
    EXPECT_FALSE(exact->error_message);
}

TEST_F(DeltaSyncTest, EmptyManifestWritesTheMarkerAndIsAnUpdate) {
    const auto result = sync(test::manifest_for({}, "0.9.0"), nginx_.base_url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->state, LaunchState::Update);
    EXPECT_EQ(result->installed_version, "0.9.0");
    EXPECT_THAT(log(), HasSubstr("[INFO] All 0 files in "));
}

TEST_F(DeltaSyncTest, UncreatableInstallDirChangesNothing) {
    test::write_file(sandbox_path() / "blocker", "file");
    installer_->install_dir.replace(sandbox_path() / "blocker/game");
    installer_->error_message.replace("old");
    const auto result = sync(manifest_, nginx_.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              fmt::format("Не удалось создать папку установки {}: Not a directory (os error 20)",
                          quoted_path(sandbox_path() / "blocker/game")));
    EXPECT_EQ(installer_->error_message.copy(), "old");
    // The request it was ends with it: the state does not read as syncing.
    EXPECT_FALSE(installer_->activity().syncing);
    EXPECT_EQ(build_snapshot(*installer_, manifest_).state, LaunchState::Error);
}

TEST_F(DeltaSyncTest, FirstErrorInPendingOrderWinsAfterAllTasksEnd) {
    const ContentFile good{"1.bin", "good"};
    const ContentFile missing{"2.bin", "missing"};
    const ContentFile corrupt{"3.bin", "corrupt"};
    test::ScriptedHttpServer server(
        [&](const test::ScriptedRequest& r, test::ScriptedConnection& c) {
            if (r.target == "/files/1.bin") {
                c.send(test::response_head("200 OK", 4) + "good");
            } else if (r.target == "/files/3.bin") {
                c.send(test::response_head("200 OK", 7) + "CORRUPT");
            } else {
                c.send(test::response_head("404 Not Found", 0));
            }
        });
    const auto manifest = test::manifest_for({good, missing, corrupt});
    const auto result = sync(manifest, server.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "HTTP 404 Not Found при скачивании 2.bin");
    EXPECT_EQ(installer_->error_message.copy(), result.error().text);
    EXPECT_TRUE(installed_as(good));
    EXPECT_EQ(server.requests().size(), 1u + 3u + 3u);
    const auto snapshot = build_snapshot(*installer_, manifest);
    EXPECT_EQ(snapshot.state, LaunchState::Error);
    EXPECT_FALSE(fs::exists(install_dir() / "installed_version.json"));
}

TEST_F(DeltaSyncTest, PauseEndsWithAPausedSnapshotAndKeepsPartials) {
    std::vector<ContentFile> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back({fmt::format("f{}.bin", i), test::random_bytes(10'000, 10 + i)});
    }
    std::latch released(1);
    test::ScriptedHttpServer server(
        [&](const test::ScriptedRequest& r, test::ScriptedConnection& c) {
            const auto& file = many.at(static_cast<std::size_t>(r.target[8] - '0'));
            c.send(test::response_head("200 OK", file.bytes.size()));
            c.send(std::string_view(file.bytes).substr(0, 1000));
            released.wait();
            c.send(std::string_view(file.bytes).substr(1000));
        });
    const auto manifest = test::manifest_for(many);
    auto task = TaskRuntime::shared().spawn([&] { return sync(manifest, server.base_url()); });
    ASSERT_TRUE(test::wait_until([&] { return installer_->downloaded_bytes.load() >= 4000; }));
    EXPECT_EQ(build_snapshot(*installer_, manifest).state, LaunchState::Downloading);
    installer_->paused.store(true);
    installer_->syncing.store(false);
    released.count_down();
    const auto result = task.join();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Paused);
    EXPECT_TRUE(installer_->paused.load());
    // Four transfers at once; the other four never started.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(test::count_of(log(), "[INFO] Download paused on "), 4u);
    std::size_t partials = 0;
    for (const auto& file : many) {
        partials += fs::exists(install_dir() / (file.path + ".part")) ? 1 : 0;
    }
    EXPECT_EQ(partials, 4u);
    EXPECT_FALSE(fs::exists(install_dir() / "installed_version.json"));
}

// A forged size must not wrap the missing count round into something that
// passes the free-space check.
// Every file a synchronisation writes, the game's and its own records, is
// written as a file of its own: a name that is also a file outside the game (a
// hard link) is replaced, or removed first, never written through. The
// outside files keep every byte.
TEST_F(DeltaSyncTest, NamesLinkedToOutsideFilesAreReplacedNotWrittenThrough) {
    const std::vector<std::string> linked = {
        "installed_version.json", "installed_files.json", "installed_digests.json",
        "data/level2.pak",        "data/level1.pak.part", "Game.app/Contents/MacOS/Game",
    };
    const fs::path outside = sandbox_path() / "outside";
    for (std::size_t i = 0; i < linked.size(); ++i) {
        const fs::path mine = outside / std::to_string(i);
        // For the partial file, the first bytes of the file it stands for.
        test::write_file(mine, i == 4 ? files_[1].bytes.substr(0, 1000) : "the player's own\n");
        fs::create_directories((install_dir() / linked[i]).parent_path());
        fs::create_hard_link(mine, install_dir() / linked[i]);
    }
    const auto synced = sync(manifest_, nginx_.base_url());
    ASSERT_TRUE(synced) << synced.error().text;
    EXPECT_EQ(synced->state, LaunchState::Ready);
    EXPECT_EQ(synced->downloaded_bytes, synced->total_bytes);
    EXPECT_TRUE(all_installed());
    for (std::size_t i = 0; i < linked.size(); ++i) {
        SCOPED_TRACE(linked[i]);
        const fs::path mine = outside / std::to_string(i);
        EXPECT_EQ(test::read_file(mine),
                  i == 4 ? files_[1].bytes.substr(0, 1000) : "the player's own\n");
        EXPECT_EQ(fs::hard_link_count(mine), 1u);
        EXPECT_EQ(fs::status(mine).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(install_dir() / "data/level1.pak.part"));
    EXPECT_EQ(test::read_file(install_dir() / "installed_version.json"),
              "{\n  \"version\": \"1.4.0\"\n}");
    EXPECT_THAT(test::read_file(install_dir() / "installed_files.json"),
                HasSubstr("data/level1.pak"));
}

TEST_F(DeltaSyncTest, SizesSaturateInsteadOfWrappingRound) {
    test::ScriptedHttpServer server([](const test::ScriptedRequest&, test::ScriptedConnection& c) {
        c.send(test::response_head("404 Not Found", 0));
    });
    GameManifest manifest = test::manifest_for({{"huge.bin", ""}, {"five.bin", "12345"}});
    manifest.files[0].set_size(std::numeric_limits<std::uint64_t>::max());
    const auto result = sync(manifest, server.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Недостаточно свободного места на диске");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(installer_->total_bytes.load(), std::numeric_limits<std::uint64_t>::max());

    // The idle snapshot's sums saturate too.
    installer_->error_message.replace(std::nullopt);
    test::write_file(install_dir() / "five.bin.part", "123");
    test::write_file(install_dir() / "huge.bin.part", "1");
    manifest.files[1].set_size(std::numeric_limits<std::uint64_t>::max());
    const auto idle = build_snapshot(*installer_, manifest);
    EXPECT_EQ(idle.state, LaunchState::Update);
    EXPECT_EQ(idle.total_bytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(idle.downloaded_bytes, 4u);
}

// After a resume with most of the game present, the limit holds for what is
// transferred now: the bytes already there were not fetched in the time
// measured and must not slow the rest down.
TEST_F(DeltaSyncTest, SpeedLimitHoldsAfterAResumeWithMostOfTheGamePresent) {
    // 17 of 19 MiB present; the partial file is small, so checking it at the
    // end adds little to the time measured.
    const ContentFile done{"data/done.pak", test::random_bytes(16 * 1024 * 1024, 21)};
    const ContentFile half{"data/half.pak", test::random_bytes(3 * 1024 * 1024, 22)};
    const std::size_t present = 1024 * 1024;
    test::publish(sandbox_path() / "cdn", {done, half});
    test::write_file(install_dir() / done.path, done.bytes);
    test::write_file(install_dir() / (half.path + ".part"), half.bytes.substr(0, present));
    const auto manifest = test::manifest_for({done, half});
    const std::uint64_t limit_kbps = 1024;
    installer_->speed_limit_kbps.store(limit_kbps);

    const auto result = sync(manifest, nginx_.base_url());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Ready);
    EXPECT_TRUE(installed_as(half));

    // "... downloaded 2097152 bytes in S.SSs ..." gives the rate achieved.
    const std::string text = log();
    const std::string lead = "[INFO] Delta sync complete for v1.0.0: downloaded 2097152 bytes in ";
    const auto at = text.find(lead);
    ASSERT_NE(at, std::string::npos) << text;
    const double seconds = std::stod(text.substr(at + lead.size()));
    const double limit = static_cast<double>(limit_kbps * 1024);
    const double rate = 2097152.0 / seconds;
    EXPECT_GE(rate, limit * 0.9) << seconds << " s";
    EXPECT_LE(rate, limit * 1.1) << seconds << " s";
    EXPECT_LE(installer_->speed_bps.load(), limit_kbps * 1024);
    EXPECT_GE(installer_->speed_bps.load(), limit_kbps * 1024 * 9 / 10);
}

// Small files arrive in one chunk each; a pause during the delay after it
// still stops every transfer within that chunk, and no further file starts.
TEST_F(DeltaSyncTest, PauseDuringTheChunkDelayStartsNoFurtherFile) {
    std::vector<ContentFile> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back({fmt::format("small/f{}.bin", i), test::random_bytes(64 * 1024, 30 + i)});
    }
    test::publish(sandbox_path() / "cdn", many);
    const auto manifest = test::manifest_for(many);
    // Long enough that no worker is through its first file before the pause.
    auto task = TaskRuntime::shared().spawn(
        [&] { return sync(manifest, nginx_.base_url(), {.delay_ms = 1000}); });
    ASSERT_TRUE(test::wait_until([&] { return installer_->downloaded_bytes.load() > 0; }));
    installer_->pause();
    const auto result = task.join();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Paused);
    EXPECT_LE(test::count_of(nginx_.access_log(), "GET /files/small/"), 4u);
    EXPECT_FALSE(fs::exists(install_dir() / "installed_version.json"));
}

// The log from the given line on, in order.
std::vector<std::string> log_lines(const std::string& text, std::size_t from = 0) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
    return lines;
}

TEST_F(DeltaSyncTest, RepairOfFourFilesDamagedInDifferentWaysReportsWhatASerialScanDid) {
    std::vector<ContentFile> files = files_;
    for (int i = 0; i < 4; ++i) {
        files.push_back(
            {fmt::format("data/big{}.pak", i), test::random_bytes(700'000 + i, 40 + i)});
    }
    test::publish(sandbox_path() / "cdn", files);
    const auto manifest = test::manifest_for(files, "1.4.0");
    ASSERT_TRUE(sync(manifest, nginx_.base_url()));

    const fs::path dir = install_dir();
    // Truncated; same length with other bytes and the old time; gone with a
    // partial download beside it; a directory in its place.
    fs::resize_file(dir / "data/big0.pak", 1000);
    const auto when = fs::last_write_time(dir / "data/big1.pak");
    test::write_file(dir / "data/big1.pak", test::random_bytes(700'001, 7));
    fs::last_write_time(dir / "data/big1.pak", when);
    fs::remove(dir / "data/big2.pak");
    test::write_file(dir / "data/big2.pak.part", files[7].bytes.substr(0, 5000));
    fs::remove(dir / "data/big3.pak");
    fs::create_directories(dir / "data/big3.pak/inside");

    const std::size_t before = log_lines(log()).size();
    const auto repaired = sync(manifest, nginx_.base_url(), {.repair = true});
    ASSERT_TRUE(repaired) << repaired.error().text;
    EXPECT_EQ(repaired->state, LaunchState::Ready);
    EXPECT_EQ(repaired->downloaded_bytes, repaired->total_bytes);
    for (const auto& file : files) {
        EXPECT_TRUE(installed_as(file)) << file.path;
    }
    auto lines = log_lines(log(), before);
    ASSERT_GE(lines.size(), 2u);
    // The summary, which names the bytes the scan found missing, then the
    // quarantine removal come last.
    EXPECT_EQ(lines.back(), fmt::format("[INFO] Cleared com.apple.quarantine on {}",
                                        quoted_path(dir / "Game.app")));
    lines.pop_back();
    const std::uint64_t missing = 700'000 + 700'001 + (700'002 - 5000) + 700'003;
    EXPECT_TRUE(lines.back().starts_with(
        fmt::format("[INFO] Delta sync complete for v1.4.0: downloaded {} bytes in ", missing)))
        << lines.back();
    EXPECT_THAT(lines.back(), EndsWith("MB/s), pruned 0 obsolete file(s)"));
    lines.pop_back();
    // The downloads log as they finish, in no fixed order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[INFO] Installed \"data/big0.pak\" (700000 bytes, sha256 OK)",
                         "[INFO] Installed \"data/big1.pak\" (700001 bytes, sha256 OK)",
                         "[INFO] Installed \"data/big2.pak\" (700002 bytes, sha256 OK)",
                         "[INFO] Installed \"data/big3.pak\" (700003 bytes, sha256 OK)",
                         // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line
                         "[INFO] Resuming \"data/big2.pak\" from byte 5000 / 700002 via HTTP Range "
                         "(attempt 1/3)",
                     }));
}

TEST_F(DeltaSyncTest, PauseDuringARepairScanEndsItPausedWithoutDownloading) {
    // Four sparse files of 2 GiB each: hashing them to the end would take
    // seconds, so the pause lands while they are being read.
    GameManifest manifest = test::manifest_for({});
    for (int i = 0; i < 4; ++i) {
        const std::string path = fmt::format("big{}.pak", i);
        const std::uint64_t size = 2ULL << 30;
        test::write_file(install_dir() / path, "");
        fs::resize_file(install_dir() / path, size);
        manifest.files.push_back({path, size, std::string(64, '0'), "/files/" + path});
    }
    auto task = TaskRuntime::shared().spawn(
        [&] { return sync(manifest, nginx_.base_url(), {.repair = true}); });
    ASSERT_TRUE(test::wait_until([&] { return installer_->verifying.load() || task.finished(); }));
    installer_->paused.store(true);
    installer_->syncing.store(false);
    const auto result = task.join();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Paused);
    EXPECT_FALSE(installer_->verifying.load());
    EXPECT_EQ(installer_->downloaded_bytes.load(), 0u);
    EXPECT_EQ(nginx_.access_log(), "");
    EXPECT_FALSE(fs::exists(install_dir() / "installed_version.json"));
}

// A game of many small files behind a proxy that the test takes down in the
// middle of the install, at a speed limit so that the middle lasts.
std::vector<ContentFile> many_small_files() {
    std::vector<ContentFile> files;
    for (int i = 0; i < 520; ++i) {
        files.push_back({fmt::format("packs/p{:03}.bin", i), test::random_bytes(4096, 1000 + i)});
    }
    return files;
}

class ServerOutageTest : public DeltaSyncTest {
protected:
    ServerOutageTest() {
        test::publish(sandbox_path() / "cdn", many_);
        installer_->speed_limit_kbps.store(256);
    }

    // Starts the install through the proxy and switches it to refusing once
    // `bytes` have arrived.
    JoinHandle<Result<InstallerProgressSnapshot>> install_until_refused(std::uint64_t bytes) {
        auto task = TaskRuntime::shared().spawn(
            [this] { return sync(manifest_of_many_, proxy_.base_url()); });
        EXPECT_TRUE(test::wait_until([&] { return installer_->downloaded_bytes.load() >= bytes; }));
        proxy_.refuse();
        return task;
    }

    const std::vector<ContentFile> many_ = many_small_files();
    const GameManifest manifest_of_many_ = test::manifest_for(many_);
    test::SwitchingProxy proxy_{nginx_.port()};
};

// The server refuses every connection for 12 s: the files tried meanwhile
// wait for it instead of spending their attempts, and one press ends ready.
TEST_F(ServerOutageTest, AShortOutageFailsNoFile) {
    auto task = install_until_refused(700 * 1024);
    const auto refused_at = installer_->downloaded_bytes.load();
    std::this_thread::sleep_for(std::chrono::seconds(12));
    // Nothing came through while the server was away.
    EXPECT_LT(installer_->downloaded_bytes.load(), refused_at + 64 * 1024);
    proxy_.forward();

    const auto result = task.join();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->state, LaunchState::Ready);
    for (const auto& file : many_) {
        ASSERT_TRUE(installed_as(file)) << file.path;
    }
    EXPECT_THAT(log(), HasSubstr("[WARN] Network error downloading " + proxy_.base_url()));
}

// A server that stays away still fails the install with the network message,
// and within about a minute: the files met after it has been away for the
// grace time give up at their first try, however many are left.
TEST_F(ServerOutageTest, AServerAwayForGoodFailsWithinAboutAMinute) {
    auto task = install_until_refused(100 * 1024);
    const auto refused_at = std::chrono::steady_clock::now();
    const auto result = task.join();
    const auto took = std::chrono::steady_clock::now() - refused_at;
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Ошибка сети при скачивании packs/p"))
        << result.error().text;
    EXPECT_THAT(result.error().text, EndsWith("Couldn't connect to server"));
    EXPECT_EQ(installer_->error_message.copy(), result.error().text);
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(install_dir() / many_.back().path));
}

} // namespace
} // namespace varnis
