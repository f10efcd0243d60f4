/*
 * Tests the installed_files.json record kept in the install folder and the pruning based on it. An
 * update removes only files that an earlier sync recorded and the new manifest lacks, together
 * with their .part files, while anything else in the folder survives installs, updates and
 * repairs. The fixture publishes two game versions, each in its own folder, served by one nginx
 * server. Further tests check how the record is read back: unsafe paths, values that are not
 * strings and broken JSON are rejected, the parse must match a reference tree parser, and writes
 * keep a fixed layout at any size.
 */
#include "installer/installed_files.h"

#include <chrono>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "installed_files_through_tree.h"
#include "installer/delta_sync.h"
#include "installer/obsolete_files.h"
#include "installer_fixture.h"
#include "support/nginx_server.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using test::ContentFile;

// The prune deletes what synchronisations installed and nothing else.
class InstallRecordTest : public test::InstallerTest {
protected:
    InstallRecordTest() {
        test::publish(sandbox_path() / "cdn/v1", v1_);
        test::publish(sandbox_path() / "cdn/v2", v2_);
    }

    // Each version is served from its own folder: their game files differ.
    Result<InstallerProgressSnapshot> install(const std::vector<ContentFile>& files,
                                              const std::string& version,
                                              test::SyncOptions options = {}) {
        // Chooses the folder by the vector's address, so only v1_ itself is served from /v1; a
        // copy of it would be fetched from /v2.
        const bool first = &files == &v1_;
        return sync(test::manifest_for(files, version), nginx_.base_url() + (first ? "/v1" : "/v2"),
                    options);
    }

    fs::path record() const { return install_dir() / "installed_files.json"; }

    const std::vector<ContentFile> v1_ = {
        {"Game.app/Contents/MacOS/Game", test::random_bytes(2000, 1)},
        {"data/old.pak", test::random_bytes(3000, 2)},
        {"data/shared.pak", test::random_bytes(4000, 3)},
    };
    const std::vector<ContentFile> v2_ = {
        {"Game.app/Contents/MacOS/Game", test::random_bytes(2100, 4)},
        {"data/shared.pak", test::random_bytes(4000, 3)},
        {"data/new.pak", test::random_bytes(5000, 5)},
    };
    test::NginxServer nginx_{sandbox_path() / "cdn", sandbox_path() / "nginx"};
};

// The user's files sit beside game files, one even inside data/, yet none of them is ever
// recorded, so only data/old.pak may be removed.
TEST_F(InstallRecordTest, AForeignFolderKeepsEveryFileAcrossInstallUpdateAndRepair) {
    const std::vector<ContentFile> users = {
        {"thesis.docx", "four years of work"},
        {"photos/cat.jpg", "meow"},
        {"data/notes.txt", "inside a game folder"},
        {"saves/slot1.sav", "written by the game"},
    };
    for (const auto& file : users) {
        test::write_file(install_dir() / file.path, file.bytes);
    }
    ASSERT_TRUE(install(v1_, "1.0.0"));
    ASSERT_TRUE(install(v2_, "2.0.0"));
    ASSERT_TRUE(install(v2_, "2.0.0", {.repair = true}));
    for (const auto& file : users) {
        EXPECT_TRUE(installed_as(file)) << file.path;
    }
    for (const auto& file : v2_) {
        EXPECT_TRUE(installed_as(file)) << file.path;
    }
    EXPECT_THAT(log(),
                Not(HasSubstr("Removed obsolete file not in manifest v2.0.0: \"thesis.docx\"")));
    EXPECT_EQ(test::count_of(log(), "Removed obsolete file"), 1u) << log();
}

TEST_F(InstallRecordTest, TheWorkingDirectoryAsInstallFolderKeepsTheLaunchersOwnFiles) {
    const std::vector<ContentFile> launchers = {
        {"logs/settings.json", "{}"},
        {"logs/account.json", "{}"},
        {"logs/cache/0a1b/manifest-macos.json", "{}"},
    };
    for (const auto& file : launchers) {
        test::write_file(sandbox_path() / file.path, file.bytes);
    }
    // The install folder becomes ".", and the files just written under sandbox_path() must survive
    // both syncs untouched.
    installer_->install_dir.replace(".");
    ASSERT_TRUE(install(v1_, "1.0.0"));
    ASSERT_TRUE(install(v2_, "2.0.0"));
    for (const auto& file : launchers) {
        EXPECT_EQ(test::read_file(sandbox_path() / file.path), file.bytes) << file.path;
    }
    EXPECT_THAT(
        log(),
        HasSubstr("[INFO] Removed obsolete file not in manifest v2.0.0: \"data/old.pak\"\n"));
}

TEST_F(InstallRecordTest, AnUpdatePrunesTheOlderVersionsFileAndItsPartial) {
    const auto installed = install(v1_, "1.0.0");
    ASSERT_TRUE(installed) << installed.error().text;
    // The record lists paths in manifest order, with two-space indentation and no trailing
    // newline.
    EXPECT_EQ(test::read_file(record()),
              "{\n  \"files\": [\n    \"Game.app/Contents/MacOS/Game\",\n"
              "    \"data/old.pak\",\n    \"data/shared.pak\"\n  ]\n}");
    // A leftover partial of a file that the update will drop.
    test::write_file(install_dir() / "data/old.pak.part", "stale");

    const auto updated = install(v2_, "2.0.0");
    ASSERT_TRUE(updated) << updated.error().text;
    EXPECT_EQ(updated->state, LaunchState::Ready);
    EXPECT_FALSE(fs::exists(install_dir() / "data/old.pak"));
    EXPECT_FALSE(fs::exists(install_dir() / "data/old.pak.part"));
    EXPECT_THAT(
        log(),
        HasSubstr("[INFO] Removed obsolete file not in manifest v2.0.0: \"data/old.pak\"\n"));
    // 7100 = 2100 for the new Game plus 5000 for new.pak; shared.pak has the same seed and size in
    // both versions, so it is not fetched.
    EXPECT_THAT(log(),
                HasSubstr("[INFO] Delta sync complete for v2.0.0: downloaded 7100 bytes in "));
    // The partial file counts with its file, as one.
    EXPECT_THAT(log(), HasSubstr("MB/s), pruned 1 obsolete file(s)\n"));
    // After pruning, the record holds exactly v2's paths in its manifest's order.
    EXPECT_EQ(read_installed_files(install_dir()),
              (std::vector<std::string>{"Game.app/Contents/MacOS/Game", "data/shared.pak",
                                        "data/new.pak"}));
}

TEST_F(InstallRecordTest, AFileOfAnUnfinishedInstallIsStillPrunedByTheNextVersion) {
    // v1 fails on its last file: what it did install is recorded already.
    const auto v1 = test::manifest_for(v1_, "1.0.0");
    // Serves every v1 file except data/shared.pak and returns 404 for anything else, so the sync
    // fails after old.pak is on disk.
    test::ScriptedHttpServer server(
        [&](const test::ScriptedRequest& request, test::ScriptedConnection& connection) {
            for (const auto& file : v1_) {
                if (request.target == "/files/" + file.path && file.path != "data/shared.pak") {
                    connection.send(test::response_head("200 OK", file.bytes.size()));
                    connection.send(file.bytes);
                    return;
                }
            }
            connection.send(test::response_head("404 Not Found", 0));
        });
    ASSERT_FALSE(sync(v1, server.base_url()));
    EXPECT_TRUE(installed_as(v1_[1]));

    ASSERT_TRUE(install(v2_, "2.0.0"));
    EXPECT_FALSE(fs::exists(install_dir() / "data/old.pak"));
}

// The parent-relative path, the absolute path and the number are dropped and only "ok.txt" is
// kept. Truncated JSON and a directory in the record's place both make the read fail, and the file
// outside is never touched.
TEST_F(InstallRecordTest, ARecordWithUnsafePathsOrBrokenJsonPrunesNothingOutside) {
    test::write_file(sandbox_path() / "outside.txt", "keep");
    test::write_file(record(), R"({"files": ["../outside.txt", "/etc/hostname", "ok.txt", 7]})");
    EXPECT_EQ(read_installed_files(install_dir()), std::vector<std::string>{"ok.txt"});
    test::write_file(record(), "{\"files\": [");
    EXPECT_FALSE(read_installed_files(install_dir()));
    fs::remove(record());
    fs::create_directory(record());
    EXPECT_FALSE(read_installed_files(install_dir()));
    EXPECT_EQ(test::read_file(sandbox_path() / "outside.txt"), "keep");
}

// Paths not yet recorded are appended in manifest order, each once, after the entries already
// there.
TEST_F(InstallRecordTest, EachPathIsRecordedOnceAndRecordedPathsKeepTheirPlace) {
    // Unchecked: it names "c" twice.
    const auto manifest =
        test::manifest_for({{"c", "1"}, {"a", "2"}, {"c", "3"}, {"d/e", "4"}}, "1.0.0");
    fs::create_directories(install_dir());
    write_installed_files(install_dir(), {"b", "a", "gone"});
    record_manifest_files(install_dir(), manifest);
    EXPECT_EQ(read_installed_files(install_dir()),
              (std::vector<std::string>{"b", "a", "gone", "c", "d/e"}));
    // Nothing new: the record is not written again.
    const auto written = fs::last_write_time(record());
    // The record's time is pushed back an hour; an unchanged time after the second call shows the
    // file was not rewritten.
    fs::last_write_time(record(), written - std::chrono::hours(1));
    record_manifest_files(install_dir(), manifest);
    EXPECT_EQ(fs::last_write_time(record()), written - std::chrono::hours(1));

    test::write_file(install_dir() / "b", "x");
    test::write_file(install_dir() / "gone", "x");
    // b and gone were recorded but are absent from the manifest, so they are deleted and returned;
    // the record is then rewritten to the manifest's paths in its order.
    EXPECT_EQ(prune_obsolete_manifest_files(install_dir(), manifest),
              (std::vector<std::string>{"b", "gone"}));
    EXPECT_EQ(read_installed_files(install_dir()), (std::vector<std::string>{"c", "a", "d/e"}));
    // Already as the manifest has it: left as it is.
    fs::last_write_time(record(), written - std::chrono::hours(2));
    EXPECT_TRUE(prune_obsolete_manifest_files(install_dir(), manifest).empty());
    EXPECT_EQ(fs::last_write_time(record()), written - std::chrono::hours(2));
}

TEST_F(InstallRecordTest, TheRecordIsReadAsAStrictTreeOfItWouldBe) {
    // Arrays nested 126 and 128 deep, so the reader's nesting limit is compared with the reference
    // on both sides.
    const std::string deep = std::string(126, '[') + std::string(126, ']');
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    const std::string documents[] = {
        R"({"files": ["a", "b/c"]})",
        R"({"files": []})",
        R"({"files": ["a", 7, null, true, 1.5, -2, {"x": "b"}, ["c"], "d"]})",
        R"({"other": ["a"], "files": ["b"], "more": {"files": ["c"]}})",
        R"({"nested": {"files": ["a"]}})",
        R"({"files": "a"})",
        R"({"files": {"a": 1}})",
        R"({"files": null})",
        R"({})",
        R"(["a"])",
        R"("a")",
        R"(7)",
        "",
        R"({"files": ["a"], "files": ["b"]})",
        R"({"files": [{"k": 1, "k": 2}]})",
        R"({"x": {"k": 1, "k": 2}, "files": []})",
        R"({"x": [{"k": 1}, {"k": 2}], "files": ["a"]})",
        R"({"files": ["a"]} x)",
        R"({"files": ["a"])",
        "\xEF\xBB\xBF{\"files\": [\"a\"]}",
        R"({"files": ["../a", "/b", "c/../d", "", "e"]})",
        "{\"files\": [\"\xFF\"]}",
        R"({"files": ["a\u0000b", "\u00e9"]})",
        "{\"x\": " + deep + ", \"files\": [\"a\"]}",
        "{\"x\": " + too_deep + ", \"files\": [\"a\"]}",
        "{\"files\": [" + deep + ", \"a\"]}",
    };
    // Covers duplicate keys, trailing text, a leading byte-order mark, invalid UTF-8, escaped NUL
    // and unsafe paths; for each, the reader must give exactly what the tree-based reference
    // gives.
    for (const auto& text : documents) {
        test::write_file(record(), text);
        EXPECT_EQ(read_installed_files(install_dir()), test::installed_files_through_tree(text))
            << text;
    }
}

TEST_F(InstallRecordTest, TheRecordIsLaidOutAsBeforeAtEverySize) {
    // Several times the writer's part size, so entries fall across parts.
    fs::create_directories(install_dir());
    // 0 and 1 test the edge layouts, and 5000 entries span several of the writer's parts.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) {
            // Quotes and spaces force escaping; i / 100 spreads the 5000 files over 50
            // directories, d0000 to d0049.
            paths.push_back(fmt::format("GameData/d{:04}/\"f\" {:05}.bin", i / 100, i));
        }
        write_installed_files(install_dir(), paths);
        // The expected text is nlohmann's ordered dump with an indent of 2, so escaping and layout
        // must match it byte for byte.
        EXPECT_EQ(test::read_file(record()), nlohmann::ordered_json({{"files", paths}}).dump(2))
            << count;
        EXPECT_EQ(read_installed_files(install_dir()), paths) << count;
    }
}

} // namespace
} // namespace varnis
