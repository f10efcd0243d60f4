/*
 * Checks that file_matches_entry accepts only a regular file whose size and SHA-256 both equal the
 * manifest entry's, and that a symbolic link to such a file counts as that file.
 */
#include "installer/entry_check.h"

#include <gtest/gtest.h>

#include "installer_fixture.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class EntryCheckTest : public test::InstallerTest {};

TEST_F(EntryCheckTest, MatchNeedsARegularFileOfTheSizeAndDigest) {
    const test::ContentFile file{"data/a.bin", "payload"};
    const auto entry = test::entry_for(file);
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
    test::write_file(install_dir() / file.path, "payloaX");
    // Same length but a different last byte fails on the digest.
    EXPECT_FALSE(file_matches_entry(install_dir(), entry));
    test::write_file(install_dir() / file.path, "payload!");
    // One byte too long fails on the size.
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

} // namespace
} // namespace varnis
