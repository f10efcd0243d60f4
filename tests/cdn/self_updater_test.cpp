/*
 * Tests the reading of minisign public keys and launcher release documents, and the UpdateChecker
 * that joins them. key_text and release build valid inputs from parts, so each case changes just
 * one thing. checker_for builds a checker for version "1.0.0" on platform "test-target". Its fetch
 * function hands back a fixed Result and can record the URL it was asked for. check() then reports
 * an error, no release, or the release for that platform.
 */
#include "cdn/self_updater.h"

#include <optional>
#include <utility>

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cdn/minisign_key.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

// EVP_EncodeBlock writes 4 characters for each 3 input bytes, rounding up, and then a terminating
// NUL, so the buffer gets one extra byte. The resize to the returned count drops that NUL. For
// example, 103 bytes get a 141-byte buffer and come back as 140 characters.
std::string base64(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The Base64 text of a minisign public-key file built from its parts.
std::string key_text(std::string_view comment = "untrusted comment: varnis launcher update key",
                     std::string_view algorithm = "Ed") {
    // The inner key is 2 algorithm bytes, 8 id bytes and 32 key bytes, 42 in all, which encode to
    // 56 characters. With the default 45-character comment and two newlines that makes 103 bytes,
    // whose Base64 is the 140 characters the other tests rely on.
    const std::string key = std::string(algorithm) + "KEYID_8_" + std::string(32, 'K');
    return base64(std::string(comment) + "\n" + base64(key) + "\n");
}

// The key id is the 8 bytes after the 2-byte algorithm, and the public key is the 32 bytes after
// that. The key shipped in the configuration must parse as well.
TEST(MinisignKey, ReadsTheKeyFile) {
    const auto key = parse_minisign_public_key(key_text());
    ASSERT_TRUE(key.has_value()) << key.error().text;
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), "KEYID_8_");
    EXPECT_EQ(key->public_key[31], 'K');
    EXPECT_TRUE(parse_minisign_public_key(configured_self_updater().pubkey).has_value());
}

// The cases are empty text, one character short, one too long, a character outside the standard
// alphabet, and one from the URL-safe alphabet. The last three have the right 140-character length
// but wrong decoded lines: "remarks:" has the same length as "comment:", and "ED" the same length
// as "Ed".
TEST(MinisignKey, RefusesOtherTexts) {
    const std::string good = key_text();
    std::string not_base64 = good;
    not_base64[10] = '-';
    std::string url_safe = good;
    url_safe[20] = '_';
    const std::string cases[] = {
        "",
        good.substr(0, 139),
        good + "=",
        not_base64,
        url_safe,
        // Right length, wrong lines.
        key_text("untrusted remarks: varnis launcher update key"),
        key_text("untrusted comment: varnis launcher update key", "ED"),
        base64(std::string(102, 'a') + "\n"),
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(parse_minisign_public_key(text).has_value()) << text;
    }
}

// The configured key has the same 140-character length as key_text's default.
TEST(SelfUpdaterConfig, PointsAtTheLauncherReleaseDocument) {
    const auto config = configured_self_updater();
    EXPECT_TRUE(config.endpoint.starts_with("https://")) << config.endpoint;
    EXPECT_TRUE(config.endpoint.ends_with("/launcher/launcher-update.json")) << config.endpoint;
    EXPECT_EQ(config.pubkey.size(), 140u);
}

// The platforms text is spliced in raw, so callers can pass malformed or non-object JSON.
std::string release(std::string_view version, std::string_view platforms) {
    return "{\"version\":\"" + std::string(version) +
           "\",\"notes\":\"Notes\",\"pub_date\":\"2024-05-01T12:00:00Z\",\"platforms\":" +
           std::string(platforms) + "}";
}

// The single entry is keyed by the platform name that checker_for gives the checker.
constexpr std::string_view kThisPlatform =
    R"({"test-target":{"url":"https://example.invalid/pkg","signature":"c2ln"}})";

// The lambda captures the document by value, so every check() call gets the same Result. It writes
// the URL only when asked is not null.
Result<UpdateChecker> checker_for(const Result<std::string>& document,
                                  std::string* asked = nullptr) {
    return UpdateChecker::create(
        {"https://updates.invalid/launcher/launcher-update.json", key_text()}, "1.0.0",
        "test-target", [document, asked](const std::string& url) {
            if (asked != nullptr) {
                *asked = url;
            }
            return document;
        });
}

struct CheckCase {
    std::string name;
    std::string document;
    // "release", "none" or "error".
    std::string outcome;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class Check : public ::testing::TestWithParam<CheckCase> {};

// check() returns a Result holding an optional. The outer error is for fetch or parse failures;
// the inner value is empty when there is nothing newer for this platform.
TEST_P(Check, ReportsOnlyANewerReleaseForThisPlatform) {
    const auto checker = checker_for(GetParam().document);
    ASSERT_TRUE(checker.has_value());
    const auto answer = checker->check();
    if (GetParam().outcome == "error") {
        EXPECT_FALSE(answer.has_value());
        return;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->has_value(), GetParam().outcome == "release");
}

// Each case is compared with the current 1.0.0. Build metadata ("1.0.0+2") counts as equal and a
// pre-release of 1.0.0 counts as lower, so both give none. A release listing only another platform
// also gives none rather than an error. A repeated "version" key is an error, not last-one-wins.
// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Check,
    ::testing::Values(
        CheckCase{"Newer", release("1.0.1", kThisPlatform), "release"},
        CheckCase{"NewerMajor", release("2.0.0-rc.1", kThisPlatform), "release"},
        CheckCase{"Same", release("1.0.0", kThisPlatform), "none"},
        CheckCase{"SameWithBuild", release("1.0.0+2", kThisPlatform), "none"},
        CheckCase{"Older", release("0.9.9", kThisPlatform), "none"},
        CheckCase{"PreReleaseOfCurrent", release("1.0.0-beta", kThisPlatform), "none"},
        CheckCase{"OtherPlatformOnly",
                  release("1.1.0", R"({"darwin-aarch64":{"url":"u","signature":"s"}})"), "none"},
        CheckCase{"NoPlatforms", release("1.1.0", "{}"), "none"},
        CheckCase{"NotSemantic", release("v1.1.0", kThisPlatform), "error"},
        CheckCase{"EntryWithoutSignature", release("1.1.0", R"({"test-target":{"url":"u"}})"),
                  "error"},
        CheckCase{"PlatformsNotObject", release("1.1.0", "[]"), "error"},
        CheckCase{"MissingVersion", R"({"platforms":{}})", "error"},
        CheckCase{"NotesNotText", R"({"version":"2.0.0","notes":1,"platforms":{}})", "error"},
        CheckCase{"NotJson", "<html>", "error"},
        CheckCase{"DuplicateVersion", R"({"version":"2.0.0","version":"0.1.0","platforms":{}})",
                  "error"}),
    [](const auto& info) { return info.param.name; });

// The cases show the order of checks: version, then notes, then pub_date, then platforms. So
// {"version":5,"notes":5} reports version, and an empty or null version counts as missing. Inside
// a platform, url is checked before signature, and an empty signature counts as missing.
TEST(ReleaseDocument, EachFlawNamesItsField) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "release document: not an object"},
        {R"({"platforms":{}})", "release document: \"version\" is missing"},
        {R"({"version":"","platforms":{}})", "release document: \"version\" is missing"},
        {R"({"version":null,"platforms":{}})", "release document: \"version\" is missing"},
        {R"({"version":5,"notes":5})", "release document: \"version\" is not text"},
        {R"({"version":"v1","notes":5})",
         "release document: \"version\" is not a semantic version"},
        {R"({"version":"1.0.0","notes":5,"pub_date":6})",
         "release document: \"notes\" is not text"},
        {R"({"version":"1.0.0","notes":null,"pub_date":6})",
         "release document: \"pub_date\" is not text"},
        {R"({"version":"1.0.0"})", "release document: \"platforms\" is not an object"},
        {R"({"version":"1.0.0","platforms":{"a":[]}})",
         "release document: platform \"a\" is not an object"},
        {R"({"version":"1.0.0","platforms":{"a":{"url":5,"signature":""}}})",
         "release document: \"url\" is not text"},
        {R"({"version":"1.0.0","platforms":{"a":{"url":"u","signature":""}}})",
         "release document: \"signature\" is missing"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const auto document = parse_release_document(text);
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().text, message);
    }
}

// Unknown keys such as "extra" are ignored. A null pub_date and an absent notes both become
// nullopt. Platforms keep their document order ("b" before "a"), not sorted order.
TEST(ReleaseDocument, KeepsOptionalTextsAndEveryPlatform) {
    const auto document = parse_release_document(
        R"({"version":"1.2.0","pub_date":null,"extra":1,"platforms":{"b":{"url":"u2","signature":"s2"},"a":{"url":"u1","signature":"s1"}}})");
    ASSERT_TRUE(document.has_value()) << document.error().text;
    EXPECT_EQ(document->version_text, "1.2.0");
    EXPECT_EQ(to_string(document->version), "1.2.0");
    EXPECT_EQ(document->notes, std::nullopt);
    EXPECT_EQ(document->pub_date, std::nullopt);
    ASSERT_EQ(document->platforms.size(), 2u);
    EXPECT_EQ(document->platforms[0].name, "b");
    EXPECT_EQ(document->platforms[0].url, "u2");
    EXPECT_EQ(document->platforms[1].signature, "s1");
}

TEST(UpdateChecker, ReturnsTheReleaseOfThisPlatform) {
    std::string asked;
    const auto checker = checker_for(release("1.2.0", kThisPlatform), &asked);
    ASSERT_TRUE(checker.has_value());
    const auto answer = checker->check();
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    const AvailableRelease& found = **answer;
    EXPECT_EQ(found.version, "1.2.0");
    EXPECT_EQ(found.notes, "Notes");
    EXPECT_EQ(found.pub_date, "2024-05-01T12:00:00Z");
    EXPECT_EQ(found.download_url, "https://example.invalid/pkg");
    EXPECT_EQ(found.signature, "c2ln");
    // The fetch was asked for exactly the configured endpoint.
    EXPECT_EQ(asked, "https://updates.invalid/launcher/launcher-update.json");
}

TEST(UpdateChecker, AFetchFailureIsAnError) {
    const auto checker = checker_for(fail("offline"));
    ASSERT_TRUE(checker.has_value());
    // The fetch error comes back unchanged as check()'s error.
    EXPECT_EQ(checker->check(), fail("offline"));
}

// Refused are an empty endpoint, a key text that is not a valid key, and a current version "1.0"
// that is not a full semantic version.
TEST(UpdateChecker, CannotBeBuiltFromBadSettings) {
    const auto fetch = [](const std::string&) -> Result<std::string> { return "{}"; };
    EXPECT_FALSE(UpdateChecker::create({"", key_text()}, "1.0.0", "t", fetch).has_value());
    EXPECT_FALSE(UpdateChecker::create({"https://u.invalid", "short"}, "1.0.0", "t", fetch));
    EXPECT_FALSE(UpdateChecker::create({"https://u.invalid", key_text()}, "1.0", "t", fetch));
}

// Only on Linux x86_64 is the exact name known here; elsewhere the test only requires a "-"
// between the parts.
TEST(UpdateTarget, NamesThisBuildsPlatform) {
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(current_update_target(), "linux-x86_64");
#else
    EXPECT_THAT(current_update_target(), HasSubstr("-"));
#endif
}

} // namespace
} // namespace varnis
