#include "installer/manifest_scan.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "installer/entry_check.h"
#include "installer/partial_file.h"
#include "installer_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::ContentFile;

constexpr std::size_t kBlock = 262'144;

class ManifestScanTest : public test::InstallerTest {
protected:
    void install(const ContentFile& file) {
        test::write_file(install_dir() / file.path, file.bytes);
    }
};

// What the scan found, checked one file after another.
ManifestScan serial_scan(const fs::path& install_dir, const GameManifest& manifest) {
    ManifestScan scan;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const auto& entry = manifest.files[i];
        if (file_matches_entry(install_dir, entry)) {
            scan.present_bytes += entry.size();
            continue;
        }
        const auto usable = usable_partial_bytes(install_dir, entry);
        scan.present_bytes += usable;
        scan.missing_bytes += entry.size() - usable;
        scan.pending.push_back(i);
        std::error_code ec;
        scan.untouched.push_back(
            !fs::exists(fs::symlink_status(install_dir / entry.path(), ec)) &&
            !fs::exists(fs::symlink_status(partial_file_path(install_dir, entry), ec)));
    }
    return scan;
}

TEST_F(ManifestScanTest, ResultsAreInManifestOrderWhateverFinishesFirst) {
    std::vector<ContentFile> files;
    // Large files first, so that the small ones after them finish earlier.
    for (int i = 0; i < 4; ++i) {
        files.push_back({fmt::format("big{}.pak", i), test::random_bytes(3 * kBlock + 17, i)});
    }
    for (int i = 0; i < 40; ++i) {
        files.push_back({fmt::format("small/{:02}.bin", i), test::random_bytes(100 + i, 50 + i)});
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        switch (i % 5) {
        case 0: // missing, with a partial download
            test::write_file(install_dir() / (files[i].path + ".part"),
                             files[i].bytes.substr(0, 10));
            break;
        case 1: // right length, wrong bytes
            test::write_file(install_dir() / files[i].path,
                             test::random_bytes(files[i].bytes.size(), 999));
            break;
        case 2: // missing
            break;
        default:
            install(files[i]);
        }
    }
    // Folders that are not there at all, and one that a file stands for.
    for (int i = 0; i < 6; ++i) {
        files.push_back({fmt::format("gone/{}/{}.bin", i / 2, i), test::random_bytes(50, 90 + i)});
    }
    files.push_back({"blocked/x.bin", "x"});
    test::write_file(install_dir() / "blocked", "a file where a folder belongs");
    const auto manifest = test::manifest_for(files);
    clear_sha256_cache();
    const auto expected = serial_scan(install_dir(), manifest);
    clear_sha256_cache();
    const auto scan = scan_against_manifest(install_dir(), manifest, {});
    EXPECT_FALSE(scan.interrupted);
    EXPECT_EQ(scan.pending, expected.pending);
    EXPECT_EQ(scan.untouched, expected.untouched);
    EXPECT_EQ(scan.present_bytes, expected.present_bytes);
    EXPECT_EQ(scan.missing_bytes, expected.missing_bytes);
    EXPECT_EQ(scan.pending.size(), 34u);
}

// Four large files are hashed at once, and a stop is obeyed before the next
// block of each.
TEST_F(ManifestScanTest, FourLargeFilesProceedTogetherAndAStopEndsEachWithinOneBlock) {
    std::vector<ContentFile> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back({fmt::format("big{}.pak", i), test::random_bytes(8 * kBlock, i)});
        install(files.back());
    }
    const auto manifest = test::manifest_for(files);

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::thread::id, int> blocks_before_stop;
    std::map<std::thread::id, int> asked_after_stop;
    bool stop = false;
    const StopCheck check = [&] {
        std::unique_lock lock(mutex);
        const auto self = std::this_thread::get_id();
        if (stop) {
            ++asked_after_stop[self];
            return true;
        }
        ++blocks_before_stop[self];
        if (blocks_before_stop.size() == 4) {
            // Each of four workers is inside a file of its own.
            stop = true;
            changed.notify_all();
            return true;
        }
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return stop; });
        return false;
    };
    const auto scan = scan_against_manifest(install_dir(), manifest, check);

    EXPECT_TRUE(scan.interrupted);
    EXPECT_EQ(blocks_before_stop.size(), 4u);
    // The three that waited read the block they had asked for, then asked
    // once more and stopped; none went on to another block or file.
    for (const auto& [thread, blocks] : blocks_before_stop) {
        EXPECT_EQ(blocks, 1);
    }
    int asked = 0;
    for (const auto& [thread, count] : asked_after_stop) {
        EXPECT_EQ(count, 1);
        asked += count;
    }
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(scan.pending.empty());
    EXPECT_EQ(scan.present_bytes, 0u);
}

} // namespace
} // namespace varnis
