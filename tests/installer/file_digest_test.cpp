/*
 * Tests compute_file_sha256 with known digests for empty and three-byte input, with a file
 * spanning several read blocks checked against the test helper's hash, and with the error text for
 * a missing path and for a folder.
 */
#include "installer/file_digest.h"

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
    // Two full 262,144-byte blocks and a 17-byte tail.
    test::write_file("big", big);
    EXPECT_EQ(compute_file_sha256("big"), test::sha256_hex(big));
}

TEST_F(FileDigestTest, ReportsOpenAndReadFailures) {
    EXPECT_EQ(compute_file_sha256("missing").error().text,
              "Не удалось открыть \"missing\": No such file or directory (os error 2)");
    fs::create_directories("folder");
    // A folder opens without error but fails on reading, so its message reports a read error, not
    // an open error.
    EXPECT_EQ(compute_file_sha256("folder").error().text,
              "Ошибка чтения \"folder\": Is a directory (os error 21)");
}

} // namespace
} // namespace varnis
