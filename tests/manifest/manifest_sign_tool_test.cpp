// varnis-manifest-sign as the demo-content step runs it.

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "manifest/manifest_verifier.h"
#include "signing_helpers.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;

// A fresh Ed25519 key as PKCS#8 PEM text, the form `openssl genpkey` writes.
std::string generated_pem() {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EXPECT_TRUE(ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
                EVP_PKEY_keygen(ctx, &key) == 1);
    EVP_PKEY_CTX_free(ctx);
    BIO* bio = BIO_new(BIO_s_mem());
    EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

class ManifestSignTool : public test::SandboxTest {
protected:
    std::optional<int> run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), VARNIS_MANIFEST_SIGN_TOOL);
        test::ChildProcess tool(
            {.argv = std::move(arguments), .working_directory = sandbox_path()});
        return tool.wait_exit(std::chrono::seconds(60));
    }
};

TEST_F(ManifestSignTool, WritesADocumentTheLauncherVerifies) {
    const std::string pem = generated_pem();
    test::write_file("key.pem", pem);
    test::write_file("unsigned.json", test::kSampleManifest);

    ASSERT_EQ(run({"--key", "key.pem", "--output", "signed.json", "unsigned.json"}), 0);

    const auto key = ManifestSigningKey::from_pem(pem);
    ASSERT_TRUE(key.has_value());
    const auto manifest =
        parse_and_verify_manifest(test::read_file("signed.json"), key->public_key());
    ASSERT_TRUE(manifest.has_value());
    ASSERT_TRUE(manifest->signature.has_value());
    EXPECT_THAT(*manifest->signature, StartsWith("ed25519:"));
    EXPECT_EQ(manifest->signature->size(), 8u + 88u);
}

TEST_F(ManifestSignTool, PrintsTheCanonicalBytes) {
    test::write_file("manifest.json", test::kSampleManifest);
    ASSERT_EQ(run({"--canonical", "--output", "canonical.bin", "manifest.json"}), 0);
    EXPECT_EQ(test::read_file("canonical.bin"),
              canonical_manifest_text(test::kSampleManifest).value_or("?"));
}

TEST_F(ManifestSignTool, RefusesWhatTheLauncherWouldRefuse) {
    test::write_file("key.pem", generated_pem());
    test::write_file("climbing.json", R"({"game": "g", "version": "1", "min_launcher": "0",
        "launch": ["w", "m", "l"], "files": [["../outside", 1, "ab", "u"]]})");
    test::write_file("array.json", R"(["g", "1", "0", ["w", "m", "l"], []])");
    test::write_file("not-a-key.pem",
                     "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    test::write_file("good.json", test::kSampleManifest);

    EXPECT_EQ(run({"--key", "key.pem", "--output", "out.json", "climbing.json"}), 1);
    EXPECT_EQ(run({"--key", "key.pem", "--output", "out.json", "array.json"}), 1);
    EXPECT_EQ(run({"--key", "not-a-key.pem", "--output", "out.json", "good.json"}), 1);
    EXPECT_EQ(run({"--key", "missing.pem", "--output", "out.json", "good.json"}), 1);
    EXPECT_FALSE(fs::exists("out.json"));
    EXPECT_EQ(run({"good.json"}), 2); // neither --key nor --canonical
}

} // namespace
} // namespace varnis
