#include "installer/file_digest.h"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "installer_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class FileDigestTest : public test::InstallerTest {};

TEST_F(FileDigestTest, HashesWholeFilesAcrossBlockBoundaries) {
    test::write_file("empty", "");
    EXPECT_EQ(compute_file_sha256("empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    test::write_file("abc", "abc");
    EXPECT_EQ(compute_file_sha256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Longer than one 256 KiB block and not a multiple of it.
    const std::string big = test::random_bytes(262'144 * 2 + 17, 9);
    test::write_file("big", big);
    EXPECT_EQ(compute_file_sha256("big"), test::sha256_hex(big));
}

TEST_F(FileDigestTest, ReportsOpenAndReadFailures) {
    EXPECT_EQ(compute_file_sha256("missing").error().text,
              "Не удалось открыть \"missing\": No such file or directory (os error 2)");
    fs::create_directories("folder");
    EXPECT_EQ(compute_file_sha256("folder").error().text,
              "Ошибка чтения \"folder\": Is a directory (os error 21)");
}

TEST_F(FileDigestTest, DigestsCompareIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(same_digest("abcDEF", "ABCdef"));
    EXPECT_FALSE(same_digest("abc", "abcd"));
    EXPECT_FALSE(same_digest("ab1", "ab2"));
}

TEST_F(FileDigestTest, MatchNeedsARegularFileOfTheSizeAndDigest) {
    const test::ContentFile file{"data/a.bin", "payload"};
    const auto entry = test::entry_for(file);
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
    test::write_file(install_dir() / file.path, "payloaX");
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
    test::write_file(install_dir() / file.path, "payload!");
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
    test::write_file(install_dir() / file.path, file.bytes);
    EXPECT_TRUE(file_matches_entry(install_dir(), entry));

    // A link to a matching file counts as that file.
    fs::create_directories(install_dir() / "link");
    fs::create_symlink(install_dir() / file.path, install_dir() / "link/a.bin");
    auto linked = entry;
    linked.set_path("link/a.bin");
    EXPECT_TRUE(file_matches_entry(install_dir(), linked));
}

TEST_F(FileDigestTest, ClearingTheCacheMakesEveryFileHashedAgain) {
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
TEST_F(FileDigestTest, RememberedDigestsBelongToTheirInstallDirectoryAndPath) {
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
