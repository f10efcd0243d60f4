/*
 * Checks that manifest_reply writes the same text as building the reply as an ordered JSON value
 * and dumping it compactly, with non-ASCII kept and invalid UTF-8 replaced. Parameterised cases
 * cover a plain manifest, one full of characters that need escaping, and one with no files. Extra
 * tests cover writing into a used buffer, bytes that are not valid UTF-8, and parsing the text
 * back into a value.
 */
#include "app/manifest_reply.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "manifest/manifest_json.h"

namespace varnis {
namespace {

using Json = nlohmann::ordered_json;

// The reply as a value, dumped as every reply is: the form the written text
// must match byte for byte.
std::string reference_text(const GameManifest& manifest, const ManifestReplyFacts& facts) {
    // ordered_json keeps insertion order, so the reference's keys come out in the order the
    // written text must use.
    Json reply = Json::object();
    reply["manifest"] = to_json(manifest);
    reply["platform"] = facts.platform;
    reply["manifest_url"] = facts.manifest_url;
    reply["total_size"] = facts.total_size;
    // The reference always carries true here, so every case expects the written reply to say so.
    reply["signature_valid"] = true;
    reply["offline"] = facts.offline;
    // Compact dump with ensure_ascii false keeps non-ASCII as raw UTF-8, and the replace handler
    // writes U+FFFD for invalid UTF-8 instead of throwing.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

GameManifest sample_manifest() {
    // The second file's size is 18446744073709551615, the largest 64-bit unsigned value, so the
    // size must be written without loss.
    return {"Varnis of the Krulen",
            "1.4.2",
            "0.1.0",
            {"Varnis.exe", "Varnis.app", "varnis"},
            {{"data/world.pak", 12, "ab01", "game/data/world.pak"},
             {"data/max.pak", 18446744073709551615ULL, "ff", "game/data/max.pak"}},
            std::nullopt};
}

// Quotes, backslashes, control characters, DEL, a slash, non-ASCII letters, an emoji and a padded
// signature must each be escaped exactly as the JSON library dumps them.
GameManifest escaped_manifest() {
    GameManifest manifest = sample_manifest();
    manifest.game = "Варнис \"Крулен\" \\ é 😀";
    manifest.version = "1\t2\n3\r\b\f\x01\x1f\x7f/";
    manifest.launch.macos = "Игра.app";
    manifest.files[0].set_path("données/монстр.pak");
    manifest.files[1].set_url("a\"b\\c");
    manifest.signature = "  ed25519:AB==  ";
    return manifest;
}

struct ReplyCase {
    const char* name;
    GameManifest manifest;
    ManifestReplyFacts facts;
};

// Lets failure messages name the case instead of dumping the whole struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

const ReplyCase kReplyCases[] = {
    {"sample",
     sample_manifest(),
     {"macos", "http://127.0.0.1:18765/manifest-macos.json", 12, false}},
    {"escapes_and_non_ascii",
     escaped_manifest(),
     {"plat\"form\u00e9", "https://cdn.example/путь/manifest-x.json", 7, true}},
    {"no_files",
     GameManifest{"g", "1", "0", {"w", "m", "l"}, {}, "sig"},
     {"", "/manifest-.json", 0, false}},
};

class ManifestReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ManifestReply, IsTheDumpOfTheReplyValue) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(manifest_reply(c.manifest, c.facts).take_text(), reference_text(c.manifest, c.facts));
    // Written into a buffer that held something else.
    std::string buffer(300, 'x');
    // The buffer starts with 300 'x' characters, and none may remain in the result.
    EXPECT_EQ(manifest_reply(c.manifest, c.facts, std::move(buffer)).take_text(),
              reference_text(c.manifest, c.facts));
}

INSTANTIATE_TEST_SUITE_P(Replies, ManifestReply, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReplyText, TextThatIsNotUtf8IsReplacedAsInEveryReply) {
    GameManifest manifest = sample_manifest();
    manifest.files[1].set_sha256("f\xff");
    const ManifestReplyFacts facts{"macos", "http://x/\xc3", 1, false};
    const std::string text = manifest_reply(manifest, facts).take_text();
    EXPECT_EQ(text, reference_text(manifest, facts));
    // EF BF BD is the UTF-8 encoding of U+FFFD, which stands in the text for the invalid \xff
    // byte.
    EXPECT_NE(text.find("f\xef\xbf\xbd"), std::string::npos);
}

TEST(ManifestReplyText, ReadsBackAsTheReplyValue) {
    const ReplyCase& c = kReplyCases[1];
    EXPECT_EQ(manifest_reply(c.manifest, c.facts).to_json().dump(),
              nlohmann::ordered_json::parse(reference_text(c.manifest, c.facts)).dump());
}

} // namespace
} // namespace varnis
