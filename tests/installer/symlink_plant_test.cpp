/*
 * Checks that a sync from a local nginx content server, and the prune of obsolete files, never
 * follow a symbolic link planted inside the install directory into the sibling "elsewhere" folder.
 * An install directory that is itself a link must still work. Each test plants one link and runs
 * the operation. It then checks either the exact error text or the installed file. Last, it checks
 * that the outside folder still holds only its one file, with its bytes unchanged.
 */
#include <gtest/gtest.h>

#include "core/quoted_path.h"
#include "installer/delta_sync.h"
#include "installer/installed_files.h"
#include "installer/obsolete_files.h"
#include "installer_fixture.h"
#include "support/nginx_server.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::ContentFile;

// The tail of every refusal message, after the quoted path: the system's text for errno 40.
constexpr std::string_view kRefusedLink = "Too many levels of symbolic links (os error 40)";

// Links planted in the install directory lead nowhere: nothing outside it is
// created, grown, replaced or deleted.
class SymlinkPlantTest : public test::InstallerTest {
protected:
    SymlinkPlantTest() {
        fs::create_directories(install_dir());
        test::write_file(outside() / "victim.bin", "outside bytes");
        // nginx_ is a member, so it is built before this body runs; the file is published into a
        // folder the server already has as its root.
        test::publish(sandbox_path() / "cdn", {file_});
    }

    fs::path outside() const { return sandbox_path() / "elsewhere"; }

    void expect_outside_untouched() const {
        EXPECT_EQ(test::read_file(outside() / "victim.bin"), "outside bytes");
        // Exactly one entry: nothing was created beside victim.bin, even under another name.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside()), fs::directory_iterator()), 1);
    }

    const ContentFile file_{"data/x.bin", test::random_bytes(1000, 3)};
    const GameManifest manifest_ = test::manifest_for({file_});
    test::NginxServer nginx_{sandbox_path() / "cdn", sandbox_path() / "nginx"};
};

TEST_F(SymlinkPlantTest, ALinkedParentFolderIsRefused) {
    fs::create_directory_symlink(outside(), install_dir() / "data");
    // The link stands where the entry's parent folder goes, so the refusal names that folder, not
    // the file.
    const auto result = sync(manifest_, nginx_.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, fmt::format("Не удалось создать папку {}: {}",
                                               quoted_path(install_dir() / "data"), kRefusedLink));
    expect_outside_untouched();
}

TEST_F(SymlinkPlantTest, ALinkedPartialFileIsNeverWritten) {
    fs::create_directories(install_dir() / "data");
    // Shorter than the entry: the download would resume by appending to it.
    fs::create_symlink(outside() / "victim.bin", install_dir() / "data/x.bin.part");
    const auto result = sync(manifest_, nginx_.base_url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text,
              fmt::format("Ошибка открытия {}: {}", quoted_path(install_dir() / "data/x.bin.part"),
                          kRefusedLink));
    expect_outside_untouched();
}

TEST_F(SymlinkPlantTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    fs::create_directories(install_dir() / "data");
    // A link where the finished file belongs: success means the link was swapped for a regular
    // file holding file_'s bytes, and victim.bin keeps its own.
    fs::create_symlink(outside() / "victim.bin", install_dir() / "data/x.bin");
    const auto result = sync(manifest_, nginx_.base_url());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_FALSE(fs::is_symlink(install_dir() / "data/x.bin"));
    EXPECT_TRUE(installed_as(file_));
    expect_outside_untouched();
}

TEST_F(SymlinkPlantTest, ThePruneDeletesNothingThroughALinkedFolder) {
    fs::create_directory_symlink(outside(), install_dir() / "old");
    // The record of installed files names a path under the linked folder; the prune returns an
    // empty list and leaves victim.bin in place.
    write_installed_files(install_dir(), {"old/victim.bin", file_.path});
    EXPECT_TRUE(prune_obsolete_manifest_files(install_dir(), manifest_).empty());
    expect_outside_untouched();
}

TEST_F(SymlinkPlantTest, TheInstallDirectoryItselfMayBeALink) {
    const fs::path real = sandbox_path() / "real-game";
    fs::create_directories(real);
    fs::create_directory_symlink(real, sandbox_path() / "chosen");
    // Links are refused only inside the install directory: here the chosen path is a link to
    // real-game, and the file lands in real-game.
    installer_->install_dir.replace(sandbox_path() / "chosen");
    const auto result = sync(manifest_, nginx_.base_url());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(test::read_file(real / file_.path), file_.bytes);
}

} // namespace
} // namespace varnis
