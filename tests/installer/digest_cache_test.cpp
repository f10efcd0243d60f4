#include "installer/digest_cache.h"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "installer/entry_check.h"
#include "installer_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class DigestCacheTest : public test::InstallerTest {};

TEST_F(DigestCacheTest, ClearingTheCacheMakesEveryFileHashedAgain) {
    const test::ContentFile file{"a.bin", "original"};
    const auto entry = test::entry_for(file);
    test::write_file(install_dir() / file.path, file.bytes);
    ASSERT_TRUE(file_matches_entry(install_dir(), entry));
    // Same length, same modification time, other bytes: the cache answers.
    const auto when = fs::last_write_time(install_dir() / file.path);
    test::write_file(install_dir() / file.path, "ORIGINAL");
    fs::last_write_time(install_dir() / file.path, when);
    EXPECT_TRUE(file_matches_entry(install_dir(), entry));
    clear_sha256_cache();
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
}

// What the cache vouches for: one file, in one install directory, by its
// manifest path; a digest in upper case matches as well.
TEST_F(DigestCacheTest, RememberedDigestsBelongToTheirInstallDirectoryAndPath) {
    const test::ContentFile file{"data/a.bin", "remembered"};
    auto entry = test::entry_for(file);
    const fs::path other_dir = install_dir().parent_path() / "other-game";
    for (const auto& dir : {install_dir(), other_dir}) {
        test::write_file(dir / file.path, "REMEMBERED");
    }
    // Same length, other bytes: only a remembered digest makes it match.
    remember_file_digest(install_dir(), file.path, test::sha256_hex(file.bytes));
    EXPECT_EQ(check_entry_metadata(install_dir(), entry), EntryCheck::Match);
    EXPECT_EQ(check_entry_metadata(other_dir, entry), EntryCheck::NeedsHash);
    auto upper = entry;
    std::string upper_digest = entry.sha256();
    std::transform(upper_digest.begin(), upper_digest.end(), upper_digest.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    upper.set_sha256(upper_digest);
    EXPECT_EQ(check_entry_metadata(install_dir(), upper), EntryCheck::Match);
    auto elsewhere = entry;
    elsewhere.set_path("data/b.bin");
    test::write_file(install_dir() / elsewhere.path(), "REMEMBERED");
    EXPECT_EQ(check_entry_metadata(install_dir(), elsewhere), EntryCheck::NeedsHash);

    // A digest that is no digest is not kept.
    remember_file_digest(other_dir, file.path, "not hexadecimal");
    EXPECT_EQ(check_entry_metadata(other_dir, entry), EntryCheck::NeedsHash);

    forget_file_digest(other_dir, file.path);
    EXPECT_EQ(check_entry_metadata(install_dir(), entry), EntryCheck::Match);
    forget_file_digest(install_dir(), file.path);
    EXPECT_EQ(check_entry_metadata(install_dir(), entry), EntryCheck::NeedsHash);
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
}

} // namespace
} // namespace varnis
