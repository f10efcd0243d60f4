// The demo content the build writes into cdn-local, as the local content
// server serves it.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/strict_json.h"
#include "manifest/manifest_verifier.h"
#include "signing_helpers.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// VARNIS_SOURCE_DIR is supplied by the build; the files are read from the source tree's cdn-local,
// not through a server.
const fs::path kContentDir = fs::path(VARNIS_SOURCE_DIR) / "cdn-local";

std::string sha256_of_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::string buffer(1 << 16, '\0');
    // The last, short read fails the stream test but still sets gcount, so its bytes are hashed
    // too.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    // For SHA-256, length is 32, giving 64 hex characters to compare with the entry's digest.
    return test::hex_of(std::string_view(reinterpret_cast<const char*>(digest), length));
}

GameManifest demo_manifest() {
    // Verification uses the built-in key. On failure, value_or gives an empty manifest, so the
    // callers fail on their own assertions.
    const auto manifest = parse_and_verify_manifest_file(kContentDir / "manifest-macos.json");
    EXPECT_TRUE(manifest.has_value()) << "the demo manifest does not verify with the built-in key";
    return manifest.value_or(GameManifest{});
}

TEST(DemoContent, ManifestVerifiesAndListsEveryFileAsServed) {
    const GameManifest manifest = demo_manifest();
    ASSERT_FALSE(manifest.files.empty());
    bool has_large_file = false;
    for (const ManifestFileEntry& entry : manifest.files) {
        // Each entry's URL is resolved against the content directory, as the local server would
        // serve it. Its size, digest and "game/" prefix must all agree with the entry.
        const fs::path served = kContentDir / entry.url();
        ASSERT_TRUE(fs::is_regular_file(served)) << entry.url();
        EXPECT_EQ(fs::file_size(served), entry.size()) << entry.path();
        EXPECT_EQ(sha256_of_file(served), entry.sha256()) << entry.path();
        EXPECT_EQ(entry.url(), "game/" + std::string(entry.path()));
        // At least one file over 10 MiB.
        has_large_file = has_large_file || entry.size() > 10 * 1024 * 1024;
    }
    EXPECT_TRUE(has_large_file);
}

TEST(DemoContent, MacosTargetIsAnAppBundleWithAPythonExecutable) {
    const GameManifest manifest = demo_manifest();
    // launch.macos names the bundle relative to the game folder.
    const fs::path bundle = kContentDir / "game" / manifest.launch.macos;
    ASSERT_TRUE(fs::is_directory(bundle)) << bundle;
    const std::string plist = test::read_file(bundle / "Contents" / "Info.plist");
    // The plist is tab-indented, and the bundle's executable must be the varnis script.
    EXPECT_THAT(plist, HasSubstr("<key>CFBundleExecutable</key>\n\t<string>varnis</string>"));
    EXPECT_TRUE(test::read_file(bundle / "Contents" / "MacOS" / "varnis")
                    .starts_with("#!/usr/bin/env python3\n"));
}

class DemoGame : public test::SandboxTest {};

TEST_F(DemoGame, ExitsWithOneOnlyWhenForcedToCrash) {
    const std::string executable = (kContentDir / "game/Varnis.app/Contents/MacOS/varnis").string();
    // Each run starts python3 on the script from the sandbox with the given environment, and waits
    // up to 60 s for its exit status.
    const auto run = [&](test::EnvironmentOverrides environment) {
        // -S skips the site packages, which the script does not use, to
        // start faster.
        test::ChildProcess game({.argv = {"python3", "-S", executable, "--lang=en", "two words"},
                                 .working_directory = sandbox_path(),
                                 .environment = std::move(environment)});
        return game.wait_exit(std::chrono::seconds(60));
    };
    // VARNIS_FORCE_CRASH set to "0" gives a normal exit 0; set to "1", it gives exit 1.
    EXPECT_EQ(run({{"VARNIS_FORCE_CRASH", "0"}}), 0);
    EXPECT_EQ(run({{"VARNIS_FORCE_CRASH", "1"}}), 1);
}

TEST(DemoContent, FeedsAndReleaseDocumentAreServed) {
    const auto news = parse_json_strict(test::read_file(kContentDir / "news.json"));
    ASSERT_TRUE(news.has_value());
    ASSERT_FALSE(news->at("items").empty());
    for (const auto& item : news->at("items")) {
        // Every news item needs these five keys as strings; at throws on a missing key, which
        // fails the test.
        for (const char* key : {"id", "date", "title", "image", "body_md"}) {
            EXPECT_TRUE(item.at(key).is_string()) << key;
        }
    }
    const auto gallery = parse_json_strict(test::read_file(kContentDir / "gallery.json"));
    ASSERT_TRUE(gallery.has_value());
    ASSERT_FALSE(gallery->at("items").empty());
    for (const auto& item : gallery->at("items")) {
        for (const char* key : {"id", "title", "subtitle", "image"}) {
            EXPECT_TRUE(item.at(key).is_string()) << key;
        }
    }
    // The launcher release document needs a string version and string notes.
    const auto release = parse_json_strict(test::read_file(kContentDir / "launcher-update.json"));
    ASSERT_TRUE(release.has_value());
    EXPECT_TRUE(release->at("version").is_string());
    EXPECT_TRUE(release->at("notes").is_string());
}

} // namespace
} // namespace varnis
