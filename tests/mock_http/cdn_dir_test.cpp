/*
 * Checks how resolve_cdn_dir picks the directory to serve. A LAUNCHER_CDN_DIR value that names a
 * directory wins, with surrounding whitespace trimmed. Otherwise cdn-local is used, but only when
 * it holds manifest-macos.json as a regular file; failing that, the result is mock-server.
 */
#include "mock_http/cdn_dir.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "varnis/build_settings.h"

namespace varnis::mock_http {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::write_file;

class ResolveCdnDir : public test::SandboxTest {
protected:
    ResolveCdnDir() { fs::create_directory("mock-server"); }
    // Each test starts with the variable unset, so the environment the tests run in cannot steer
    // the result; tests that need a value set it in a narrower ScopedEnv.
    ScopedEnv unset_{"LAUNCHER_CDN_DIR", nullptr};
};

TEST_F(ResolveCdnDir, TheVariableWinsWhenItNamesADirectory) {
    fs::create_directory("served");
    write_file("cdn-local/manifest-macos.json", "{}");
    const ScopedEnv env("LAUNCHER_CDN_DIR", " served\n");
    EXPECT_EQ(resolve_cdn_dir(), "served");
}

TEST_F(ResolveCdnDir, AVariableNamingNoDirectoryIsPassedOver) {
    write_file("not-a-dir", "");
    write_file("cdn-local/manifest-macos.json", "{}");
    // A plain file, a missing name, an empty value and a byte that is not UTF-8 all fall back to
    // cdn-local.
    for (const char* value : {"not-a-dir", "missing", "", "\xff"}) {
        const ScopedEnv env("LAUNCHER_CDN_DIR", value);
        EXPECT_EQ(resolve_cdn_dir(), "cdn-local") << value;
    }
}

TEST_F(ResolveCdnDir, CdnLocalCountsOnlyWithItsManifestFile) {
    // A directory with the manifest's name does not qualify cdn-local, so the result falls to the
    // build's development directory when that has a real manifest, and otherwise to mock-server.
    fs::create_directories("cdn-local/manifest-macos.json"); // a directory, not a file
    const fs::path dev = build::kDevelopmentDirectory;
    const bool dev_has_manifest =
        !dev.empty() && fs::is_regular_file(dev / "cdn-local" / "manifest-macos.json");
    EXPECT_EQ(resolve_cdn_dir(), dev_has_manifest ? dev / "cdn-local" : fs::path("mock-server"));
}

} // namespace
} // namespace varnis::mock_http
