#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "core/sha256.h"
#include "installer/relocated_records.h"
#include "manifest/manifest_verifier.h"
#include "manifest/tools/manifest_signer.h"
#include "support/direct_connection_env.h"
#include "support/headless_process.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The relocation's temporary copies anywhere below `dir`.
std::optional<fs::path> temporary_copy_below(const fs::path& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

bool can_make_mount_namespaces() {
    return ::geteuid() == 0 && std::system("unshare -m true >/dev/null 2>&1") == 0;
}

test::HeadlessOptions options_in(const fs::path& dir, std::string binary = VARNIS_HEADLESS_BINARY) {
    fs::create_directories(dir / "mock-server");
    return {.working_directory = dir,
            .environment = {{"LAUNCHER_CDN", "https://cdn.example.test"}, {"HOME", std::nullopt}},
            .binary = std::move(binary)};
}

class RelocationKill : public test::SandboxTest {};

// The game lives on a volume of its own (a tmpfs in a private mount namespace
// of the launcher), so moving it to the sandbox's disk copies every file. The
// launcher is killed while a copy is under way; the next start removes the
// temporary copy it left in the new folder.
TEST_F(RelocationKill, AKilledCrossVolumeRelocationLeavesNoCopyAfterTheNextStart) {
    if (!can_make_mount_namespaces()) {
        GTEST_SKIP() << "needs root and mount namespaces";
    }
    const fs::path root = fs::canonical(sandbox_path());
    const fs::path volume = root / "volume";
    const fs::path old_dir = volume / "game";
    const fs::path new_dir = root / "moved/game";
    fs::create_directories(volume);
    const fs::path wrapper = root / "on-own-volume.sh";
    test::write_file(wrapper, fmt::format("#!/bin/sh\n"
                                          "exec unshare -m --propagation private sh -c "
                                          "'mount -t tmpfs -o size=1g varnis-test \"$1\" && shift "
                                          "&& exec \"$@\"' sh '{}' '{}' \"$@\"\n",
                                          volume.string(), VARNIS_HEADLESS_BINARY));
    fs::permissions(wrapper, fs::perms::owner_all);
    {
        test::HeadlessProcess launcher(options_in(root, wrapper.string()));
        const auto pointed =
            launcher.invoke("set_install_directory",
                            Json{{"newDir", old_dir.string()}, {"moveExistingFiles", false}});
        ASSERT_TRUE(pointed.contains("ok")) << pointed.dump();
        // Written through the launcher's own view of the file system.
        const fs::path seen =
            fs::path(fmt::format("/proc/{}/root", launcher.pid())) / old_dir.relative_path();
        test::write_file(seen / "pack06.bin", std::string(512UL * 1024 * 1024, 'p'));
        ASSERT_FALSE(fs::exists(old_dir / "pack06.bin")) << "the volume is not private";

        auto relocation = std::async(std::launch::async, [&] {
            return launcher.invoke("set_install_directory", Json{{"newDir", new_dir.string()}});
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!temporary_copy_below(new_dir) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        launcher.kill_now(SIGKILL);
        (void)relocation.get();
    }
    const auto left = temporary_copy_below(new_dir);
    ASSERT_TRUE(left) << "no copy was caught under way";

    test::HeadlessProcess next(options_in(root));
    EXPECT_TRUE(next.invoke("get_installer_snapshot").contains("ok"));
    EXPECT_FALSE(temporary_copy_below(new_dir)) << left.value_or(fs::path()).string();
    EXPECT_FALSE(fs::exists(root / "logs/relocation.json"));
}

#ifdef VARNIS_DEMO_SIGNING_KEY
// A game of 2,000 small files in eight folders; the update leaves out every
// 20th, 100 in all.
constexpr int kGameFiles = 2000;

std::string game_path(int index) {
    return fmt::format("data/d{}/f{:04}.bin", index % 8, index);
}

std::string game_bytes(int index) {
    return fmt::format("game file {}\n", index);
}

bool dropped_by_update(int index) {
    return index % 20 == 19;
}

std::string signed_manifest(const std::string& version, bool update) {
    Json files = Json::array();
    for (int i = 0; i < kGameFiles; ++i) {
        if (update && dropped_by_update(i)) {
            continue;
        }
        const std::string bytes = game_bytes(i);
        files.push_back({{"path", game_path(i)},
                         {"size", bytes.size()},
                         {"sha256", sha256_hex(bytes)},
                         {"url", "files/" + game_path(i)}});
    }
    const Json document = {{"game", "Varnis of the Krulen"},
                           {"version", version},
                           {"min_launcher", "0.1.0"},
                           {"launch", {{"windows", "g.exe"}, {"macos", "g.app"}, {"linux", "g"}}},
                           {"files", files}};
    const auto key = ManifestSigningKey::from_pem(test::read_file(VARNIS_DEMO_SIGNING_KEY));
    if (!key) {
        throw std::runtime_error(key.error().text);
    }
    auto text = sign_manifest_document(document.dump(), *key);
    if (!text) {
        throw std::runtime_error(text.error().text);
    }
    return *text;
}

// The paths that a folder's "installed_files.json" names; nullopt without one.
std::optional<std::set<std::string>> recorded_paths(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir / "installed_files.json", ec)) {
        return std::nullopt;
    }
    const auto record = Json::parse(test::read_file(dir / "installed_files.json"));
    return record.at("files").get<std::set<std::string>>();
}

// The game files of version 1 that `dir` holds.
std::set<std::string> game_files_in(const fs::path& dir) {
    std::set<std::string> held;
    for (int i = 0; i < kGameFiles; ++i) {
        std::error_code ec;
        if (fs::exists(dir / game_path(i), ec)) {
            held.insert(game_path(i));
        }
    }
    return held;
}

std::string first_of(const std::set<std::string>& paths) {
    return paths.empty() ? std::string("none")
                         : fmt::format("{} of them, first {}", paths.size(), *paths.begin());
}

// "none" when `got` is `expected`, else what is missing and what is extra.
std::string difference(const std::optional<std::set<std::string>>& got,
                       const std::set<std::string>& expected) {
    if (!got) {
        return "no record";
    }
    std::set<std::string> missing;
    std::set<std::string> extra;
    std::ranges::set_difference(expected, *got, std::inserter(missing, missing.end()));
    std::ranges::set_difference(*got, expected, std::inserter(extra, extra.end()));
    if (missing.empty() && extra.empty()) {
        return "none";
    }
    return fmt::format("missing {}; extra {}", first_of(missing), first_of(extra));
}

// What the player keeps in either folder beside the game.
const std::vector<std::pair<std::string, std::string>> kPlayerFiles = {
    {"old/keep-me.sav", "the player's save"},
    {"old/data/d0/notes.txt", "the player's notes"},
    {"new/screenshots.txt", "the player's list"},
    {"new/data/d1/mine.txt", "the player's own file"}};

// The launcher that is killed is a varnis-headless of its own; what a start
// does next, the same relocation again, the update and the uninstall run
// here, through the same start-up step and commands.
class RelocationRecordsKill : public test::DispatchTest {
protected:
    RelocationRecordsKill() {
        const fs::path cdn = root() / "cdn";
        for (int i = 0; i < kGameFiles; ++i) {
            test::write_file(cdn / "v1/files" / game_path(i), game_bytes(i));
        }
        fs::create_directories(cdn / "v2");
        fs::create_directory_symlink("../v1/files", cdn / "v2/files");
        for (const auto& [version, update] : {std::pair{"v1", false}, std::pair{"v2", true}}) {
            const std::string text = signed_manifest(update ? "2.0.0" : "1.0.0", update);
            test::write_file(cdn / version / "manifest-macos.json", text);
            auto manifest = parse_and_verify_manifest(text);
            if (!manifest) {
                throw std::runtime_error(manifest.error().text);
            }
            (update ? update_ : game_) = std::move(*manifest);
        }
        nginx_.emplace(cdn, root() / "nginx");
    }

    fs::path root() const { return fs::canonical(sandbox_path()); }
    std::string base(const char* version) const { return nginx_->base_url() + "/" + version; }

    // The reply's state, or the error.
    std::string state_of(const std::string& command, const Json& args = Json::object()) {
        const auto outcome = call(command, args);
        return outcome.ok ? (*outcome.ok)["state"].get<std::string>() : outcome.error;
    }

    test::DirectConnectionEnv direct_;
    std::optional<test::NginxServer> nginx_;
    GameManifest game_;
    GameManifest update_;
};

// The launcher dies by SIGKILL at one point of a relocation of 2,000 files:
// before the first file moves, after the 1st, 120th, ... 2,000th, and while
// the records follow the files. The next start, the same relocation again and
// an update that drops 100 files leave each game file named by the record of
// the folder that holds it and by no other: all 100 are pruned, the
// uninstall leaves no game file, and the player's own files stay.
TEST_F(RelocationRecordsKill, EveryKillPointLeavesEachFileInItsFoldersRecord) {
    const fs::path installed = root() / "installed";
    ASSERT_EQ(state_of("set_install_directory",
                       Json{{"newDir", installed.string()}, {"moveExistingFiles", false}}),
              "install");
    shared_->manifest.replace(game_);
    ASSERT_EQ(state_of("start_install_or_update", Json{{"cdnUrl", base("v1")}, {"throttleMs", 0}}),
              "ready");
    ASSERT_EQ(recorded_paths(installed).value_or(std::set<std::string>{}).size(), kGameFiles);

    // Nothing moved yet, the 1st file, every 120th, the last; the new
    // folder's records carried but not yet the old one's.
    std::vector<std::pair<std::string, int>> kill_points = {{"relocation.json", 1}, {".bin", 1}};
    for (int moved = 120; moved < kGameFiles; moved += 120) {
        kill_points.emplace_back(".bin", moved);
    }
    kill_points.insert(
        kill_points.end(),
        {{".bin", kGameFiles}, {"installed_files.json", 1}, {"installed_digests.json", 1}});
    std::set<std::string> all_files;
    std::set<std::string> kept_files;
    for (int i = 0; i < kGameFiles; ++i) {
        all_files.insert(game_path(i));
        if (!dropped_by_update(i)) {
            kept_files.insert(game_path(i));
        }
    }

    int round = 0;
    for (const auto& [suffix, count] : kill_points) {
        SCOPED_TRACE(fmt::format("killed at rename {} onto *{}", count, suffix));
        const fs::path dir = root() / fmt::format("round{}", ++round);
        const fs::path old_dir = dir / "old";
        const fs::path new_dir = dir / "new";
        // The installed game, its records and markers as links to the same
        // files: a relocation renames links, a prune or uninstall deletes
        // them, and every record is replaced whole.
        fs::create_directories(dir);
        fs::copy(installed, old_dir,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
        for (const auto& [path, bytes] : kPlayerFiles) {
            test::write_file(dir / path, bytes);
        }
        {
            auto options = options_in(root(), VARNIS_KILL_AT_RENAME_BINARY);
            options.environment[0].second = base("v1");
            options.environment.emplace_back("VARNIS_TEST_KILL_AT_RENAME",
                                             fmt::format("{}:{}", suffix, count));
            test::HeadlessProcess launcher(options);
            ASSERT_TRUE(launcher
                            .invoke("set_install_directory", Json{{"newDir", old_dir.string()},
                                                                  {"moveExistingFiles", false}})
                            .contains("ok"));
            ASSERT_TRUE(launcher.invoke("fetch_remote_manifest", Json{{"cdnUrl", base("v1")}})
                            .contains("ok"));
            const auto killed =
                launcher.invoke("set_install_directory", Json{{"newDir", new_dir.string()}});
            ASSERT_TRUE(killed.contains("transport_error")) << killed.dump();
        }
        // Killed inside the relocation, at the file named.
        ASSERT_TRUE(fs::exists("logs/relocation.json"));
        if (suffix == ".bin") {
            ASSERT_EQ(game_files_in(new_dir).size(), count);
        }

        // What the next start does first.
        finish_interrupted_relocation_records();
        shared_->manifest.replace(game_);
        // Where the killed launcher left the settings.
        shared_->installer->install_dir.replace(old_dir);
        EXPECT_EQ(state_of("set_install_directory", Json{{"newDir", new_dir.string()}}), "ready");
        EXPECT_EQ(difference(game_files_in(new_dir), all_files), "none");
        EXPECT_EQ(first_of(game_files_in(old_dir)), "none");
        EXPECT_EQ(difference(recorded_paths(new_dir), all_files), "none");
        EXPECT_EQ(first_of(recorded_paths(old_dir).value_or(std::set<std::string>{})), "none");

        shared_->manifest.replace(update_);
        EXPECT_EQ(
            state_of("start_install_or_update", Json{{"cdnUrl", base("v2")}, {"throttleMs", 0}}),
            "ready");
        EXPECT_EQ(difference(game_files_in(new_dir), kept_files), "none");
        EXPECT_EQ(difference(recorded_paths(new_dir), kept_files), "none");

        EXPECT_EQ(state_of("uninstall_game"), "install");
        EXPECT_EQ(first_of(game_files_in(new_dir)), "none");
        EXPECT_EQ(first_of(game_files_in(old_dir)), "none");
        EXPECT_FALSE(fs::exists(new_dir / "installed_files.json"));
        for (const auto& [path, bytes] : kPlayerFiles) {
            EXPECT_EQ(test::read_file(dir / path), bytes) << path;
        }
        EXPECT_FALSE(fs::exists("logs/relocation.json"));
        if (HasFailure()) {
            break;
        }
        fs::remove_all(dir);
    }
}
#endif

} // namespace
} // namespace varnis
