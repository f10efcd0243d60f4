#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "manifest/tools/manifest_signer.h"
#include "support/direct_connection_env.h"
#include "support/headless_process.h"
#include "support/private_mount.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using Json = nlohmann::json;

#ifdef VARNIS_DEMO_SIGNING_KEY

// A manifest of `version` signed with the key the launcher trusts, padded
// with white space, which the signature does not cover, to `size` bytes.
std::string signed_manifest(std::string_view version, std::size_t size = 0) {
    const auto key = ManifestSigningKey::from_pem(test::read_file(VARNIS_DEMO_SIGNING_KEY));
    EXPECT_TRUE(key.has_value());
    std::string text =
        fmt::format(R"({{"game":"Varnis of the Krulen","version":"{}","min_launcher":"0.1.0",)"
                    R"("launch":{{"windows":"g.exe","macos":"g.app","linux":"g"}},)"
                    R"("files":[{{"path":"a.bin","size":4,"sha256":"00","url":"files/a.bin"}}]}})",
                    version);
    const auto canonical = canonical_manifest_text(text);
    EXPECT_TRUE(canonical.has_value());
    if (!key || !canonical) {
        return text;
    }
    text.insert(text.size() - 1,
                R"(,"signature":")" + signature_text(key->sign(*canonical)) + "\"");
    if (text.size() < size) {
        text.insert(text.size() - 1, std::string(size - text.size(), ' '));
    }
    return text;
}

// Words in front of the launcher that start it in a mount namespace of its
// own, once `script` (sh, the folder as $1) has set that namespace up.
std::vector<std::string> in_private_mounts(const std::string& script, const fs::path& folder) {
    return {"unshare",
            ::geteuid() == 0 ? "-m" : "-rm",
            "--propagation",
            "private",
            "/bin/sh",
            "-c",
            script + " && shift && exec \"$@\"",
            "sh",
            folder.string()};
}

// `path` as the launcher sees it, through its own mounts.
fs::path as_seen_by(const test::HeadlessProcess& launcher, const fs::path& path) {
    return fs::path(fmt::format("/proc/{}/root", launcher.pid())) / path.relative_path();
}

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

class ManifestStorageTest : public test::SandboxTest {
protected:
    void SetUp() override {
        if (!test::private_mounts_available()) {
            GTEST_SKIP() << "no mount namespace can be made here";
        }
        fs::create_directories(work_);
    }

    Json fetch(const test::HeadlessProcess& launcher, const Json& args = Json::object()) {
        return launcher.invoke("fetch_remote_manifest", args);
    }

    const fs::path work_ = fs::canonical(sandbox_path()) / "work";
    test::DirectConnectionEnv direct_;
};

// The working folder is a tmpfs of 4 MiB and the new manifest three times
// that: it cannot be written beside the cache, yet it is verified and used,
// online, with or without an older cache file, which stays as it was.
TEST_F(ManifestStorageTest, AManifestLargerThanTheFreeDiskIsUsedOnline) {
    const std::string older = signed_manifest("1.0.0");
    const std::string newer = signed_manifest("2.0.0", 12 * 1024 * 1024);
    std::atomic<bool> serve_newer = false;
    test::ScriptedHttpServer server([&](const test::ScriptedRequest&) {
        return test::http_reply(200, serve_newer ? newer : older);
    });
    test::HeadlessProcess launcher(
        {.working_directory = work_,
         .environment = {{"LAUNCHER_CDN", server.base_url()}, {"HOME", std::nullopt}},
         .wrapper = in_private_mounts("mount -t tmpfs -o size=4m varnis-test \"$1\" && cd \"$1\" "
                                      "&& mkdir mock-server",
                                      work_)});
    const fs::path seen = as_seen_by(launcher, work_);
    ASSERT_TRUE(fs::exists(seen / "mock-server"));
    ASSERT_FALSE(fs::exists(work_ / "mock-server")) << "the folder is not private";

    const auto first = fetch(launcher);
    ASSERT_TRUE(first.contains("ok")) << first.dump();
    ASSERT_EQ(first["ok"]["manifest"]["version"], "1.0.0");
    const fs::path cache_dir = seen / "logs/cache" / sha256_hex(server.base_url());
    ASSERT_EQ(test::read_file(cache_dir / "manifest-macos.json"), older);

    serve_newer = true;
    const auto cached_older = fetch(launcher);
    ASSERT_TRUE(cached_older.contains("ok")) << cached_older.dump();
    EXPECT_EQ(cached_older["ok"]["manifest"]["version"], "2.0.0");
    EXPECT_EQ(cached_older["ok"]["offline"], false);
    EXPECT_EQ(test::read_file(cache_dir / "manifest-macos.json"), older);
    EXPECT_EQ(entries_in(cache_dir), 1u);

    // Another base address: no cache file at all.
    const auto no_cache = fetch(launcher, Json{{"cdnUrl", server.base_url() + "/other"}});
    ASSERT_TRUE(no_cache.contains("ok")) << no_cache.dump();
    EXPECT_EQ(no_cache["ok"]["manifest"]["version"], "2.0.0");
    EXPECT_EQ(no_cache["ok"]["offline"], false);

    EXPECT_THAT(test::read_file(seen / "logs/launcher.log"),
                HasSubstr("[INFO] Verified manifest-macos.json v2.0.0 (1 files, 4 bytes, ed25519 "
                          "signature OK, offline=false)\n"));
}

// The cache folder is read-only, and another local user has made, in the
// system's temporary folder, every name a counted temporary file of this
// process would take: the fetched manifest is still used, online.
TEST_F(ManifestStorageTest, TemporaryNamesTakenByOthersDoNotCostTheFetch) {
    const std::string older = signed_manifest("1.0.0");
    const std::string newer = signed_manifest("2.0.0");
    test::ScriptedHttpServer server(
        [&](const test::ScriptedRequest&) { return test::http_reply(200, newer); });
    const fs::path cache_dir = work_ / "logs/cache" / sha256_hex(server.base_url());
    test::write_file(cache_dir / "manifest-macos.json", older);
    fs::create_directories(work_ / "mock-server");
    const fs::path temporary = fs::canonical(sandbox_path()) / "tmp";
    fs::create_directories(temporary);
    test::HeadlessProcess launcher(
        {.working_directory = work_,
         .environment = {{"LAUNCHER_CDN", server.base_url()},
                         {"HOME", std::nullopt},
                         {"TMPDIR", temporary.string()}},
         .wrapper = in_private_mounts(
             "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"", cache_dir)});
    std::vector<fs::path> planted;
    for (int i = 0; i < 64; ++i) {
        planted.push_back(temporary / fmt::format(".varnis-document.tmp-{}-{}", launcher.pid(), i));
        test::write_file(planted.back(), "someone else's");
    }

    const auto fetched = fetch(launcher);
    ASSERT_TRUE(fetched.contains("ok")) << fetched.dump();
    EXPECT_EQ(fetched["ok"]["manifest"]["version"], "2.0.0");
    EXPECT_EQ(fetched["ok"]["offline"], false);
    EXPECT_EQ(test::read_file(cache_dir / "manifest-macos.json"), older);
    for (const auto& path : planted) {
        EXPECT_EQ(test::read_file(path), "someone else's") << path;
    }
    // The launcher's own temporary file is gone again.
    EXPECT_EQ(entries_in(temporary), planted.size());
}

#endif

} // namespace
} // namespace varnis
