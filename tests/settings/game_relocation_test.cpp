/*
 * Checks how game files are moved and removed. move_file_safe moves one regular file.
 * relocate_game_files moves the files a manifest lists, their ".part" partials and the marker
 * files. Without a manifest it moves only plain top-level files. It tells a RecordCarrier which
 * listed paths left the old folder. uninstall_game_files deletes known files but keeps folders.
 * note_relocation writes logs/relocation.json, and finish_interrupted_relocation later acts on
 * that note. lock_directory guards folders against concurrent use. Every test runs in the sandbox
 * as working directory, so relative paths and the logs stay inside it. Each error text is the
 * launcher's message followed by the OS error text.
 */
#include "settings/game_relocation.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/directory_lock.h"
#include "core/posix_io.h"
#include "settings/relocation_record.h"
#include "support/sandbox.h"
#include <fmt/format.h>

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Every listed path gets the same size and digest fields. The byte counts checked below come from
// the files on disk: 16, for example, is four 4-byte files.
GameManifest manifest_of(std::initializer_list<const char*> paths) {
    GameManifest manifest;
    manifest.version = "1.0.0";
    for (const char* path : paths) {
        manifest.files.push_back(ManifestFileEntry{path, 1, "00", path});
    }
    return manifest;
}

class GameRelocationTest : public test::SandboxTest {
protected:
    // Reads the launcher log, which lies below the sandbox working directory.
    std::string log() const { return test::read_file("logs/launcher.log"); }
};

TEST_F(GameRelocationTest, MoveFileSafeMovesRegularFilesOnly) {
    // Each side is a base folder plus a path below it, and the empty base here is the working
    // directory. A missing source, or one that is a folder, moves 0 bytes without an error and
    // leaves the folder where it is.
    EXPECT_EQ(move_file_safe("", "missing", "", "to"), 0u);
    fs::create_directories("folder");
    EXPECT_EQ(move_file_safe("", "folder", "", "to"), 0u);
    EXPECT_TRUE(fs::is_directory("folder"));

    test::write_file("a.bin", "12345");
    test::write_file("deep/in/a.bin", "old");
    // An existing target is replaced and missing parent folders are created; the result is the
    // byte count, 5.
    EXPECT_EQ(move_file_safe("", "a.bin", "", "deep/in/a.bin"), 5u);
    EXPECT_EQ(test::read_file("deep/in/a.bin"), "12345");
    EXPECT_FALSE(fs::exists("a.bin"));

    test::write_file("b.bin", "b");
    test::write_file("blocker", "file");
    // When a target parent cannot be created because a file blocks the path, the call returns an
    // error and the source stays.
    EXPECT_EQ(move_file_safe("", "b.bin", "", "blocker/b.bin").error().text,
              "Не удалось создать папку \"blocker\": Not a directory (os error 20)");
    EXPECT_TRUE(fs::exists("b.bin"));
}

TEST_F(GameRelocationTest, MoveFileSafeCopiesAcrossVolumes) {
    std::error_code ec;
    const fs::path other_volume = "/dev/shm";
    struct stat here {
    }, there{};
    // /dev/shm is used only when its device differs from the sandbox's; otherwise there is no
    // second volume to cross, and the test is skipped.
    if (::stat(".", &here) != 0 || ::stat(other_volume.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second volume at /dev/shm";
    }
    const fs::path target = other_volume / fmt::format("varnis-move-{}", ::getpid());
    test::write_file("a.bin", "across");
    fs::create_directories(target);
    // No rename can cross devices, so the file is copied and the source removed; 6 bytes are
    // reported.
    EXPECT_EQ(move_file_safe("", "a.bin", target, "a.bin"), 6u);
    EXPECT_EQ(test::read_file(target / "a.bin"), "across");
    EXPECT_FALSE(fs::exists("a.bin"));
    // Cleanup ignores errors through the error_code overload.
    fs::remove_all(target, ec);
}

TEST_F(GameRelocationTest, SameDirectoryMovesNothingAndLogsNothing) {
    test::write_file("game/a.bin", "x");
    // A trailing slash or a doubled separator names the same folder, so nothing moves and no
    // Relocated line is logged.
    EXPECT_EQ(relocate_game_files("game", "game//", std::nullopt), 0u);
    EXPECT_EQ(relocate_game_files("game/", "game", std::nullopt), 0u);
    EXPECT_TRUE(fs::exists("game/a.bin"));
    EXPECT_THAT(log(), Not(HasSubstr("Relocated")));
}

// Every file holds 4 bytes, and new/b.bin already exists with other content that must be replaced.
TEST_F(GameRelocationTest, WithManifestListedFilesPartialsAndMarkersMove) {
    for (const auto* name :
         {"old/data/a.pak", "old/data/a.pak.part", "old/b.bin", "old/c.bin.part",
          "old/installed_version.json", "old/last_launch.json", "old/installed_files.json",
          "old/installed_digests.json", "old/notes.txt"}) {
        test::write_file(name, "1234");
    }
    test::write_file("new/b.bin", "replaced");
    std::vector<std::string> carried;
    // The 16 bytes are a.pak, a.pak.part, b.bin and c.bin.part. missing.bin does not exist and is
    // skipped. notes.txt is not listed and stays. The two markers move without being counted. The
    // two record files stay in the old folder, left to the carrier.
    const auto moved = relocate_game_files(
        "old", "new", manifest_of({"data/a.pak", "b.bin", "c.bin", "missing.bin"}),
        [&](const fs::path& from, const fs::path& to, const std::vector<std::string>& paths) {
            EXPECT_EQ(from, "old");
            EXPECT_EQ(to, "new");
            // Before the markers.
            EXPECT_TRUE(fs::exists("old/installed_version.json"));
            // The carrier receives listed paths whose file or partial moved. c.bin counts through
            // its c.bin.part, while missing.bin is left out.
            carried = paths;
        });
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 16u); // the markers are not counted
    for (const auto* name : {"new/data/a.pak", "new/data/a.pak.part", "new/b.bin", "new/c.bin.part",
                             "new/installed_version.json", "new/last_launch.json"}) {
        EXPECT_EQ(test::read_file(name), "1234") << name;
    }
    EXPECT_EQ(carried, (std::vector<std::string>{"data/a.pak", "b.bin", "c.bin"}));
    // The records are the carrier's to split; they never travel whole.
    for (const auto* name : {"old/installed_files.json", "old/installed_digests.json"}) {
        EXPECT_EQ(test::read_file(name), "1234") << name;
    }
    EXPECT_FALSE(fs::exists("new/installed_files.json"));
    EXPECT_FALSE(fs::exists("new/installed_digests.json"));
    EXPECT_TRUE(fs::exists("old/notes.txt"));
    EXPECT_FALSE(fs::exists("old/data/a.pak"));
    EXPECT_THAT(log(),
                HasSubstr("[INFO] Relocated game directory \"old\" -> \"new\" (16 bytes moved)\n"));
}

// "x/../game" or a link to it: other components, so the files "move", each
// onto itself; the one folder is locked once, and its records stay whole.
TEST_F(GameRelocationTest, AnotherNameOfTheSameFolderIsLockedOnceAndKeepsItsRecords) {
    test::write_file("game/a.bin", "x");
    test::write_file("game/installed_files.json", "record");
    fs::create_directory_symlink("game", "link");
    bool carried = false;
    // Each spelling reaches the same folder by a different path, so a.bin moves onto itself and
    // counts its 1 byte. The carrier is never called, and the record file keeps its content.
    for (const char* spelling : {"x/../game", "link", "link/"}) {
        const auto moved =
            relocate_game_files("game", spelling, manifest_of({"a.bin"}),
                                [&](const fs::path&, const fs::path&,
                                    const std::vector<std::string>&) { carried = true; });
        ASSERT_TRUE(moved) << moved.error().text;
        EXPECT_EQ(*moved, 1u) << spelling;
        EXPECT_EQ(test::read_file("game/a.bin"), "x");
        EXPECT_EQ(test::read_file("game/installed_files.json"), "record");
    }
    EXPECT_FALSE(carried);
}

TEST_F(GameRelocationTest, WithoutManifestOnlyTopLevelPlainFilesMove) {
    test::write_file("old/VarnisOfTheKrulen.pck", "pck");
    test::write_file("old/Game.app/Contents/MacOS/Game", "bin");
    // Only the 3-byte top-level .pck moves; the Game.app tree stays in the old folder and is not
    // recreated.
    ASSERT_EQ(relocate_game_files("old", "new", std::nullopt), 3u);
    EXPECT_TRUE(fs::exists("new/VarnisOfTheKrulen.pck"));
    EXPECT_TRUE(fs::exists("old/Game.app/Contents/MacOS/Game"));
    EXPECT_FALSE(fs::exists("new/Game.app"));
}

TEST_F(GameRelocationTest, FailuresStopWhereTheyHappen) {
    test::write_file("blocker", "file");
    // A file where the new folder would go stops the relocation before anything is moved.
    EXPECT_EQ(relocate_game_files("old", "blocker/new", std::nullopt).error().text,
              "Не удалось создать новую папку \"blocker/new\": Not a directory (os error 20)");

    test::write_file("old/a.bin", "a");
    test::write_file("old/data/b.pak", "b");
    test::write_file("old/c.bin", "c");
    test::write_file("old/installed_version.json", "{}");
    // new/data is a file, so data/b.pak cannot be placed. a.bin, listed first, has already moved.
    // c.bin after it and the marker are never tried, and no Relocated line is logged.
    test::write_file("new/data", "a file where a folder is needed");
    std::vector<std::string> carried;
    const auto result =
        relocate_game_files("old", "new", manifest_of({"a.bin", "data/b.pak", "c.bin"}),
                            [&](const fs::path&, const fs::path&,
                                const std::vector<std::string>& paths) { carried = paths; });
    EXPECT_EQ(result.error().text,
              "Не удалось создать папку \"new/data\": Not a directory (os error 20)");
    // What did move is told all the same, so its records can follow it.
    EXPECT_EQ(carried, std::vector<std::string>{"a.bin"});
    EXPECT_TRUE(fs::exists("new/a.bin"));
    EXPECT_TRUE(fs::exists("old/data/b.pak"));
    EXPECT_TRUE(fs::exists("old/c.bin"));
    EXPECT_TRUE(fs::exists("old/installed_version.json"));
    EXPECT_THAT(log(), Not(HasSubstr("Relocated")));
}

TEST_F(GameRelocationTest, UninstallDeletesKnownFilesAndKeepsDirectories) {
    for (const auto* name :
         {"game/data/a.pak", "game/data/a.pak.part", "game/VarnisOfTheKrulen.pck",
          "game/VarnisOfTheKrulen.x86_64", "game/installed_version.json", "game/last_launch.json",
          "game/installed_files.json", "game/installed_digests.json", "game/settings.ini"}) {
        // Six of these two-byte files count toward the 12: the pak, its partial, the two game
        // binaries and the two markers. The two record files are removed without being counted,
        // and settings.ini is not a known file, so it stays.
        test::write_file(name, "12");
    }
    fs::create_directories("game/VarnisOfTheKrulen.app/Contents");
    // The launcher's own records go too, but are no bytes of the game.
    EXPECT_EQ(uninstall_game_files("game", manifest_of({"data/a.pak", "missing.bin"})), 12u);
    for (const auto* gone :
         {"game/data/a.pak", "game/data/a.pak.part", "game/VarnisOfTheKrulen.pck",
          "game/VarnisOfTheKrulen.x86_64", "game/installed_version.json", "game/last_launch.json",
          "game/installed_files.json", "game/installed_digests.json"}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
    }
    EXPECT_TRUE(fs::exists("game/settings.ini"));
    EXPECT_TRUE(fs::is_directory("game/data"));
    // Folders are kept, even empty ones and the .app bundle's tree.
    EXPECT_TRUE(fs::is_directory("game/VarnisOfTheKrulen.app/Contents"));
    EXPECT_THAT(log(), HasSubstr("[INFO] Uninstalled game from \"game\" (12 bytes removed)\n"));
}

TEST_F(GameRelocationTest, UninstallWithoutManifestOrDirectory) {
    test::write_file("game/data/a.pak", "1");
    test::write_file("game/VarnisOfTheKrulen.exe", "1");
    // Without a manifest, only the known top-level game file goes (1 byte); data/a.pak stays.
    EXPECT_EQ(uninstall_game_files("game", std::nullopt), 1u);
    EXPECT_TRUE(fs::exists("game/data/a.pak"));
    EXPECT_FALSE(fs::exists("game/VarnisOfTheKrulen.exe"));

    // A folder that does not exist gives 0 and logs nothing that names it.
    EXPECT_EQ(uninstall_game_files("nowhere", manifest_of({"a"})), 0u);
    EXPECT_THAT(log(), Not(HasSubstr("\"nowhere\"")));
}

TEST_F(GameRelocationTest, UninstallDeletesNothingThroughALinkedFolder) {
    test::write_file("outside/a.pak", "mine");
    test::write_file("outside/installed_version.json", "mine too");
    fs::create_directories("game");
    fs::create_directory_symlink(fs::absolute("outside"), "game/data");
    fs::create_symlink(fs::absolute("outside/installed_version.json"),
                       "game/installed_version.json");
    // game/data and the marker are links to outside files: nothing is deleted through them and 0
    // bytes are reported.
    EXPECT_EQ(uninstall_game_files("game", manifest_of({"data/a.pak"})), 0u);
    EXPECT_EQ(test::read_file("outside/a.pak"), "mine");
    EXPECT_EQ(test::read_file("outside/installed_version.json"), "mine too");
}

TEST_F(GameRelocationTest, RelocationMovesNothingOutOfOrIntoALinkedFolder) {
    test::write_file("outside/a.pak", "mine");
    test::write_file("old/b.pak", "b");
    fs::create_directories("old");
    fs::create_directory_symlink(fs::absolute("outside"), "old/data");
    // data/a.pak is reached only through the linked old/data, so it is not moved; only b.pak's 1
    // byte is.
    ASSERT_EQ(relocate_game_files("old", "new", manifest_of({"data/a.pak", "b.pak"})), 1u);
    EXPECT_EQ(test::read_file("outside/a.pak"), "mine");
    EXPECT_FALSE(fs::exists("new/data/a.pak"));

    // A link planted in the new folder is refused as a folder to create.
    test::write_file("old2/data/c.pak", "c");
    fs::create_directories("new2");
    fs::create_directory_symlink(fs::absolute("outside"), "new2/data");
    // A link where a new-side folder is needed fails with ELOOP rather than being followed. The
    // source stays, and outside still holds only a.pak.
    EXPECT_EQ(relocate_game_files("old2", "new2", manifest_of({"data/c.pak"})).error().text,
              "Не удалось создать папку \"new2/data\": Too many levels of symbolic links (os "
              "error 40)");
    EXPECT_TRUE(fs::exists("old2/data/c.pak"));
    EXPECT_EQ(std::distance(fs::directory_iterator("outside"), fs::directory_iterator()), 1);
}

// Returns the pid of a child that has already exited and been reaped.
pid_t finished_process() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A relocation killed midway left its temporary copies anywhere below the new
// folder; the next relocation into it removes them first (a live writer's
// stay), and no record of a relocation underway is left after it.
TEST_F(GameRelocationTest, LeftoversOfAKilledRelocationGoBeforeTheNextOne) {
    const pid_t dead = finished_process();
    // Temporary names end in "-<pid>-<n>". Those of the reaped pid are removed at any depth below
    // the new folder. The one carrying this process's own pid counts as a live writer's and stays.
    const std::string deep = fmt::format("new/data/deeper/.a.pak.tmp-{}-3", dead);
    const std::string top = fmt::format("new/.b.bin.tmp-{}-1", dead);
    const std::string live = fmt::format("new/data/.c.pak.tmp-{}-1", ::getpid());
    for (const auto& name : {deep, top, live}) {
        test::write_file(name, "torn");
    }
    test::write_file("old/data/a.pak", "a");
    ASSERT_EQ(relocate_game_files("old", "new", manifest_of({"data/a.pak"})), 1u);
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(test::read_file(live), "torn");
    EXPECT_EQ(test::read_file("new/data/a.pak"), "a");
    EXPECT_FALSE(fs::exists("logs/relocation.json"));
}

// A kill left the note of a relocation underway: the next start (or
// relocation) carries the records of what had left the old folder, a path of
// which the file or its ".part" is still there staying with it, and drops the
// note. One it cannot read is dropped, telling nothing; one whose folder
// another launcher holds stays for later.
TEST_F(GameRelocationTest, TheNoteOfAKilledRelocationTellsWhatToCarry) {
    test::write_file("new/a.bin", "a");
    test::write_file("new/b.bin", "b");
    test::write_file("old/b.bin.part", "b");
    test::write_file("old/c.bin", "c");
    const std::vector<std::string> noted = {"a.bin", "b.bin", "c.bin", "gone.bin"};
    std::optional<std::vector<std::string>> carried;
    const RecordCarrier carrier = [&](const fs::path& from, const fs::path& to,
                                      const std::vector<std::string>& paths) {
        EXPECT_EQ(from, "old");
        EXPECT_EQ(to, "new");
        carried = paths;
    };

    // The note lists four paths. While the old folder is locked, finishing does nothing and keeps
    // the note.
    note_relocation("old", "new", noted);
    {
        const auto lock = lock_directory("old");
        finish_interrupted_relocation(carrier);
        EXPECT_FALSE(carried);
        EXPECT_TRUE(fs::exists("logs/relocation.json"));
    }
    finish_interrupted_relocation(carrier);
    // A path is carried unless its file or its ".part" is still in the old folder. So a.bin is
    // carried (only in new), and so is gone.bin (in neither folder). b.bin stays because of
    // old/b.bin.part, and c.bin because of old/c.bin.
    EXPECT_EQ(carried, (std::vector<std::string>{"a.bin", "gone.bin"}));
    EXPECT_FALSE(fs::exists("logs/relocation.json"));

    for (const char* note :
         {"{", "[]", R"({"new_dir": 3})", R"({"old_dir": "old", "files": ["c.bin"]})"}) {
        SCOPED_TRACE(note);
        carried.reset();
        test::write_file("logs/relocation.json", note);
        finish_interrupted_relocation(carrier);
        EXPECT_FALSE(carried);
        EXPECT_FALSE(fs::exists("logs/relocation.json"));
    }

    // The note of the relocation that a kill interrupted is finished before
    // the next relocation notes its own.
    note_relocation("old", "new", {"c.bin"});
    // Moves c.bin by hand, as if a killed relocation had already moved it before the note was
    // finished.
    fs::rename("old/c.bin", "new/c.bin");
    std::vector<std::vector<std::string>> calls;
    test::write_file("old/d.bin", "d");
    ASSERT_TRUE(relocate_game_files(
        "old", "other", manifest_of({"d.bin"}),
        [&](const fs::path&, const fs::path&, const std::vector<std::string>& paths) {
            calls.push_back(paths);
        }));
    // The leftover note's c.bin is carried first, then the new relocation's d.bin, and no note
    // remains afterwards.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"c.bin"}, {"d.bin"}}));
    EXPECT_FALSE(fs::exists("logs/relocation.json"));
}

// Another process's lock on either folder refuses the relocation, and an
// uninstall of a locked folder, before any file is touched.
TEST_F(GameRelocationTest, ALockedFolderRefusesRelocationAndUninstall) {
    test::write_file("old/a.bin", "a");
    test::write_file("new/keep.bin", "k");
    for (const char* locked : {"old", "new"}) {
        SCOPED_TRACE(locked);
        const auto lock = lock_directory(locked);
        // The folder is locked in turn on each side. The error names whichever folder is locked,
        // and no file moves.
        ASSERT_TRUE(lock && lock->held());
        const auto moved = relocate_game_files("old", "new", manifest_of({"a.bin"}));
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().text,
                  fmt::format("Папка \"{}\" уже занята другим процессом", locked));
        EXPECT_EQ(test::read_file("old/a.bin"), "a");
        EXPECT_FALSE(fs::exists("new/a.bin"));
    }
    const auto lock = lock_directory("old");
    const auto removed = uninstall_game_files("old", manifest_of({"a.bin"}));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text, "Папка \"old\" уже занята другим процессом");
    EXPECT_EQ(test::read_file("old/a.bin"), "a");
    EXPECT_THAT(log(), Not(HasSubstr("Relocated")));
    EXPECT_THAT(log(), Not(HasSubstr("Uninstalled")));
}

// A small tmpfs as the new folder: the copy across volumes runs out of room.
class FullDiskRelocationTest : public GameRelocationTest {
protected:
    void SetUp() override {
        fs::create_directories("small");
        // Mounting needs root. The 64 KiB tmpfs is far too small for the 256 KiB file below.
        if (::geteuid() != 0 ||
            ::mount("varnis-test", "small", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << os_error_text(errno);
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2("small", MNT_DETACH);
        }
    }
    bool mounted_ = false;
};

TEST_F(FullDiskRelocationTest, ReportsNoSpaceAndLeavesNoPartialCopy) {
    test::write_file("old/small.bin", std::string(1000, 's'));
    test::write_file("old/big.bin", std::string(256 * 1024, 'b'));
    test::write_file("small/game/big.bin", "the file that was there");
    const auto result =
        relocate_game_files("old", "small/game", manifest_of({"small.bin", "big.bin"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              "Не удалось скопировать \"old/big.bin\" -> \"small/game/big.bin\": No space left on "
              "device (os error 28)");
    // The file already moved stays moved. The target's existing big.bin keeps its old content, and
    // the source keeps all 256 KiB.
    EXPECT_EQ(test::read_file("small/game/small.bin"), std::string(1000, 's'));
    EXPECT_EQ(test::read_file("small/game/big.bin"), "the file that was there");
    EXPECT_EQ(test::read_file("old/big.bin").size(), 256u * 1024);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator("small/game")) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the two real files are in the folder, so the failed copy left no temporary file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "small.bin"}));
}

} // namespace
} // namespace varnis
