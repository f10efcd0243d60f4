#include "installer/scan_budget.h"

#include <gtest/gtest.h>

#include "installer/entry_check.h"
#include "installer_fixture.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {
namespace {

using test::ContentFile;

constexpr std::size_t kMiB = 1024 * 1024;

class ScanBudgetTest : public test::InstallerTest {
protected:
    ScanBudgetTest() {
        for (const auto& file : files_) {
            test::write_file(install_dir() / file.path, file.bytes);
        }
        // Large, but absent or of another length than the entry's: both told
        // apart without hashing.
        entries_.push_back({"absent.bin", 8 * kMiB, std::string(64, '0'), ""});
        entries_.push_back({"short.bin", 8 * kMiB, std::string(64, '0'), ""});
        test::write_file(install_dir() / "short.bin", "short");
    }

    // Filled with one byte each: only the lengths and the digests matter.
    const std::vector<ContentFile> files_{
        {"small.bin", std::string(kMiB, 's')},   // 0
        {"big.bin", std::string(3 * kMiB, 'b')}, // 1
        {"more.bin", std::string(kMiB, 'm')},    // 2
    };
    // Those of `files_`, then absent.bin (3) and short.bin (4).
    std::vector<ManifestFileEntry> entries_ = test::manifest_for(files_).files;
};

TEST_F(ScanBudgetTest, CountsOnlyTheBytesTheDigestCacheCannotVouchFor) {
    struct Case {
        const char* name;
        std::vector<std::size_t> entries;
        bool fits;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"exactly_the_budget", {0, 1}, true},
        {"past_it", {0, 1, 2}, false},
        {"absent_and_other_length", {3, 4, 0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entries_fit_hash_budget(install_dir(), entries_, c.entries), c.fits) << c.name;
    }
    // Hashed once, a file costs nothing while it stays as it was.
    ASSERT_EQ(check_entry(install_dir(), entries_[2]), EntryCheck::Match);
    EXPECT_TRUE(entries_fit_hash_budget(install_dir(), entries_, {0, 1, 2}));
}

TEST_F(ScanBudgetTest, AFullLookReadsOnlyASmallRecord) {
    auto files = entries_;
    files.erase(files.begin() + 2);
    EXPECT_TRUE(full_look_fits_budget(install_dir(), files));
    EXPECT_FALSE(full_look_fits_budget(install_dir(), entries_));

    forget_recorded_digests(install_dir());
    test::write_file(install_dir() / kInstalledDigestsRecordName, std::string(300 * 1024, ' '));
    EXPECT_FALSE(full_look_fits_budget(install_dir(), files));
    EXPECT_FALSE(recorded_digests_loaded(install_dir()));
    // Once the record is read, whatever its size, only the hashing counts.
    load_recorded_digests(install_dir(), files);
    EXPECT_TRUE(full_look_fits_budget(install_dir(), files));
}

} // namespace
} // namespace varnis
