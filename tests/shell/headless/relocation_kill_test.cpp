#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/headless_process.h"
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

} // namespace
} // namespace varnis
