#include "settings/game_relocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include <fmt/format.h>

namespace varnis {
namespace {

namespace fs = std::filesystem;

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
    std::string log() const { return test::read_file("logs/launcher.log"); }
};

TEST_F(GameRelocationTest, MoveFileSafeMovesRegularFilesOnly) {
    EXPECT_EQ(move_file_safe("missing", "to"), 0u);
    fs::create_directories("folder");
    EXPECT_EQ(move_file_safe("folder", "to"), 0u);
    EXPECT_TRUE(fs::is_directory("folder"));

    test::write_file("a.bin", "12345");
    test::write_file("deep/in/a.bin", "old");
    EXPECT_EQ(move_file_safe("a.bin", "deep/in/a.bin"), 5u);
    EXPECT_EQ(test::read_file("deep/in/a.bin"), "12345");
    EXPECT_FALSE(fs::exists("a.bin"));

    test::write_file("b.bin", "b");
    test::write_file("blocker", "file");
    EXPECT_EQ(move_file_safe("b.bin", "blocker/b.bin").error().text,
              "Не удалось создать папку \"blocker\": Not a directory (os error 20)");
    EXPECT_TRUE(fs::exists("b.bin"));
}

TEST_F(GameRelocationTest, MoveFileSafeCopiesAcrossVolumes) {
    std::error_code ec;
    const fs::path other_volume = "/dev/shm";
    struct stat here {
    }, there{};
    if (::stat(".", &here) != 0 || ::stat(other_volume.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second volume at /dev/shm";
    }
    const fs::path target = other_volume / fmt::format("varnis-move-{}", ::getpid());
    test::write_file("a.bin", "across");
    EXPECT_EQ(move_file_safe("a.bin", target / "a.bin"), 6u);
    EXPECT_EQ(test::read_file(target / "a.bin"), "across");
    EXPECT_FALSE(fs::exists("a.bin"));
    fs::remove_all(target, ec);
}

TEST_F(GameRelocationTest, SameDirectoryMovesNothingAndLogsNothing) {
    test::write_file("game/a.bin", "x");
    EXPECT_EQ(relocate_game_files("game", "game//", std::nullopt), 0u);
    EXPECT_EQ(relocate_game_files("game/", "game", std::nullopt), 0u);
    EXPECT_TRUE(fs::exists("game/a.bin"));
    EXPECT_EQ(log().find("Relocated"), std::string::npos);
}

TEST_F(GameRelocationTest, WithManifestListedFilesPartialsAndMarkersMove) {
    for (const auto* name :
         {"old/data/a.pak", "old/data/a.pak.part", "old/b.bin", "old/installed_version.json",
          "old/last_launch.json", "old/notes.txt"}) {
        test::write_file(name, "1234");
    }
    test::write_file("new/b.bin", "replaced");
    const auto moved = relocate_game_files("old", "new", manifest_of({"data/a.pak", "b.bin"}));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 12u); // the markers are not counted
    for (const auto* name : {"new/data/a.pak", "new/data/a.pak.part", "new/b.bin",
                             "new/installed_version.json", "new/last_launch.json"}) {
        EXPECT_EQ(test::read_file(name), "1234") << name;
    }
    EXPECT_TRUE(fs::exists("old/notes.txt"));
    EXPECT_FALSE(fs::exists("old/data/a.pak"));
    EXPECT_NE(log().find("[INFO] Relocated game directory \"old\" -> \"new\" (12 bytes moved)\n"),
              std::string::npos);
}

TEST_F(GameRelocationTest, WithoutManifestOnlyTopLevelPlainFilesMove) {
    test::write_file("old/VarnisOfTheKrulen.pck", "pck");
    test::write_file("old/Game.app/Contents/MacOS/Game", "bin");
    ASSERT_EQ(relocate_game_files("old", "new", std::nullopt), 3u);
    EXPECT_TRUE(fs::exists("new/VarnisOfTheKrulen.pck"));
    EXPECT_TRUE(fs::exists("old/Game.app/Contents/MacOS/Game"));
    EXPECT_FALSE(fs::exists("new/Game.app"));
}

TEST_F(GameRelocationTest, FailuresStopWhereTheyHappen) {
    test::write_file("blocker", "file");
    EXPECT_EQ(relocate_game_files("old", "blocker/new", std::nullopt).error().text,
              "Не удалось создать новую папку \"blocker/new\": Not a directory (os error 20)");

    test::write_file("old/a.bin", "a");
    test::write_file("old/data/b.pak", "b");
    test::write_file("old/c.bin", "c");
    test::write_file("old/installed_version.json", "{}");
    test::write_file("new/data", "a file where a folder is needed");
    const auto result =
        relocate_game_files("old", "new", manifest_of({"a.bin", "data/b.pak", "c.bin"}));
    EXPECT_EQ(result.error().text,
              "Не удалось создать папку \"new/data\": Not a directory (os error 20)");
    EXPECT_TRUE(fs::exists("new/a.bin"));
    EXPECT_TRUE(fs::exists("old/data/b.pak"));
    EXPECT_TRUE(fs::exists("old/c.bin"));
    EXPECT_TRUE(fs::exists("old/installed_version.json"));
    EXPECT_EQ(log().find("Relocated"), std::string::npos);
}

TEST_F(GameRelocationTest, UninstallDeletesKnownFilesAndKeepsDirectories) {
    for (const auto* name :
         {"game/data/a.pak", "game/data/a.pak.part", "game/VarnisOfTheKrulen.pck",
          "game/VarnisOfTheKrulen.x86_64", "game/installed_version.json", "game/last_launch.json",
          "game/settings.ini"}) {
        test::write_file(name, "12");
    }
    fs::create_directories("game/VarnisOfTheKrulen.app/Contents");
    EXPECT_EQ(uninstall_game_files("game", manifest_of({"data/a.pak", "missing.bin"})), 12u);
    for (const auto* gone : {"game/data/a.pak", "game/data/a.pak.part",
                             "game/VarnisOfTheKrulen.pck", "game/VarnisOfTheKrulen.x86_64",
                             "game/installed_version.json", "game/last_launch.json"}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
    }
    EXPECT_TRUE(fs::exists("game/settings.ini"));
    EXPECT_TRUE(fs::is_directory("game/data"));
    EXPECT_TRUE(fs::is_directory("game/VarnisOfTheKrulen.app/Contents"));
    EXPECT_NE(log().find("[INFO] Uninstalled game from \"game\" (12 bytes removed)\n"),
              std::string::npos);
}

TEST_F(GameRelocationTest, UninstallWithoutManifestOrDirectory) {
    test::write_file("game/data/a.pak", "1");
    test::write_file("game/VarnisOfTheKrulen.exe", "1");
    EXPECT_EQ(uninstall_game_files("game", std::nullopt), 1u);
    EXPECT_TRUE(fs::exists("game/data/a.pak"));
    EXPECT_FALSE(fs::exists("game/VarnisOfTheKrulen.exe"));

    EXPECT_EQ(uninstall_game_files("nowhere", manifest_of({"a"})), 0u);
    EXPECT_EQ(log().find("\"nowhere\""), std::string::npos);
}

} // namespace
} // namespace varnis
