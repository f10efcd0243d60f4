#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "installer/digest_cache.h"
#include "installer/file_digest.h"
#include "installer/installer_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A game too large for the window's thread to look at, whose first look after
// a start must hash every file (nothing is recorded yet).
class LargeGameCommandsTest : public test::DispatchTest {
protected:
    LargeGameCommandsTest() {
        clear_sha256_cache();
        for (int i = 0; i < 300; ++i) {
            files_.push_back({"data/f" + std::to_string(i) + ".bin",
                              test::random_bytes(100, static_cast<unsigned>(i))});
        }
        const fs::path install_dir = shared_->installer->install_dir.copy();
        for (const auto& file : files_) {
            test::write_file(install_dir / file.path, file.bytes);
        }
        shared_->manifest.replace(test::manifest_for(files_));
    }

    ~LargeGameCommandsTest() override { set_hash_observer({}); }

    std::vector<test::ContentFile> files_;
};

TEST_F(LargeGameCommandsTest, CommandsAnswerWhileTheFirstLookHashesTheGame) {
    // Every hash of the look waits until the test lets it go on.
    std::promise<void> hashing;
    std::once_flag hashing_once;
    std::promise<void> go_on;
    std::shared_future<void> released = go_on.get_future().share();
    set_hash_observer([&](const fs::path&) {
        std::call_once(hashing_once, [&] { hashing.set_value(); });
        released.wait();
    });

    const auto first = call("get_installer_snapshot");
    ASSERT_TRUE(first.ok) << first.error;
    hashing.get_future().wait();
    // The look is held inside a hash, so these answers cannot have waited for it.
    EXPECT_TRUE(shared_->installer->idle_scanner.looking_in_background());
    EXPECT_EQ((*first.ok)["state"], "verifying");
    EXPECT_EQ((*first.ok)["total_bytes"], 30'000);
    const auto settings = call("get_launcher_settings");
    ASSERT_TRUE(settings.ok) << settings.error;
    const auto meanwhile = call("get_installer_snapshot");
    ASSERT_TRUE(meanwhile.ok) << meanwhile.error;
    EXPECT_EQ((*meanwhile.ok)["state"], "verifying");
    EXPECT_TRUE(shared_->installer->idle_scanner.looking_in_background());

    go_on.set_value();
    shared_->installer->idle_scanner.wait_for_background();
    const auto after = call("get_installer_snapshot");
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ((*after.ok)["state"], "ready");
    EXPECT_EQ((*after.ok)["downloaded_bytes"], 30'000);
    EXPECT_EQ((*after.ok)["percent"], 100);
}

// Moving the game runs on a task while the window's commands keep answering;
// the reply and the log line are those of a move on the spot.
TEST_F(LargeGameCommandsTest, ARelocationMovesTheFilesOffTheWindowsThread) {
    const fs::path old_dir = shared_->installer->install_dir.copy();
    const fs::path new_dir = sandbox_path() / "elsewhere";
    ASSERT_TRUE(call("get_installer_snapshot").ok);
    shared_->installer->idle_scanner.wait_for_background();
    ASSERT_TRUE(fs::exists(old_dir / "installed_digests.json"));
    const auto hashed = hashed_bytes_total();
    const auto moved = call("set_install_directory", Json{{"newDir", new_dir.string()}});
    ASSERT_TRUE(moved.ok) << moved.error;
    EXPECT_EQ((*moved.ok)["install_dir"], new_dir.string());
    EXPECT_EQ((*moved.ok)["state"], "ready");
    for (const auto& file : files_) {
        ASSERT_EQ(test::read_file(new_dir / file.path), file.bytes) << file.path;
        ASSERT_FALSE(fs::exists(old_dir / file.path)) << file.path;
    }
    // The digests went along: the game is not hashed again at its new place.
    EXPECT_TRUE(fs::exists(new_dir / "installed_digests.json"));
    EXPECT_EQ(hashed_bytes_total(), hashed);

    const auto removed = call("uninstall_game");
    ASSERT_TRUE(removed.ok) << removed.error;
    EXPECT_EQ((*removed.ok)["state"], "install");
    EXPECT_FALSE(fs::exists(new_dir / "installed_digests.json"));
    EXPECT_NE(test::read_file("logs/launcher.log").find("bytes moved)"), std::string::npos);
}

} // namespace
} // namespace varnis
