#include "manifest/manifest_verifier.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "manifest/manifest_json.h"
#include "manifest/verifying_key.h"
#include "signing_helpers.h"
#include "tree_reading.h"

namespace varnis {
namespace {

using test::bytes_of;
using test::hex_of;
using test::json_string;
using test::kSampleManifest;
using test::sign_text;
using test::signed_text;
using test::with_signature_member;

class ManifestVerifier : public ::testing::Test {
protected:
    Result<GameManifest> verify(std::string_view text) const {
        return parse_and_verify_manifest(text, key_.public_key());
    }
    void expect_outcome(const std::string& text, bool verifies) const {
        if (verifies) {
            EXPECT_TRUE(verify(text)) << text;
        } else {
            EXPECT_EQ(verify(text), fail(kManifestRejectedMessage)) << text;
        }
    }
    ManifestSigningKey key_ = test::generated_key();
};

// ---- Signature text ----------------------------------------------------------

struct SignatureTextCase {
    const char* name;
    std::function<std::string(const Ed25519Signature&)> text;
    bool verifies;
};

void PrintTo(const SignatureTextCase& c, std::ostream* os) {
    *os << c.name;
}

std::string base64_of(const Ed25519Signature& s) {
    return encode_base64(bytes_of(s));
}

const SignatureTextCase kSignatureTextCases[] = {
    {"base64", [](const auto& s) { return "ed25519:" + base64_of(s); }, true},
    {"lower_hex", [](const auto& s) { return "ed25519:" + hex_of(bytes_of(s)); }, true},
    {"space_upper_hex_trailing_spaces",
     [](const auto& s) { return "ed25519: " + hex_of(bytes_of(s), true) + "   "; }, true},
    {"unicode_white_space_everywhere",
     [](const auto& s) { return "\t\n\u3000ed25519:\u00a0 " + base64_of(s) + "\r\n\u2003"; }, true},
    {"upper_case_prefix", [](const auto& s) { return "ED25519:" + base64_of(s); }, false},
    {"capitalised_prefix", [](const auto& s) { return "Ed25519:" + hex_of(bytes_of(s)); }, false},
    {"space_inside_prefix", [](const auto& s) { return "ed25519 :" + base64_of(s); }, false},
    {"bare_hex", [](const auto& s) { return hex_of(bytes_of(s)); }, false},
    {"bare_base64", [](const auto& s) { return base64_of(s); }, false},
    {"other_algorithm", [](const auto& s) { return "ed448:" + base64_of(s); }, false},
    {"hex_126_digits",
     [](const auto& s) { return "ed25519:" + hex_of(bytes_of(s)).substr(0, 126); }, false},
    {"hex_130_digits", [](const auto& s) { return "ed25519:" + hex_of(bytes_of(s)) + "00"; },
     false},
    {"hex_127_digits_go_to_base64",
     [](const auto& s) { return "ed25519:" + hex_of(bytes_of(s)).substr(0, 127); }, false},
    {"hex_with_a_non_digit",
     [](const auto& s) { return "ed25519:" + hex_of(bytes_of(s)).substr(0, 127) + "g"; }, false},
    {"hex_with_inner_space",
     [](const auto& s) {
         const std::string hex = hex_of(bytes_of(s));
         return "ed25519:" + hex.substr(0, 64) + " " + hex.substr(64);
     },
     false},
    {"base64_without_padding",
     [](const auto& s) { return "ed25519:" + base64_of(s).substr(0, 86); }, false},
    {"base64_with_one_pad", [](const auto& s) { return "ed25519:" + base64_of(s).substr(0, 87); },
     false},
    {"base64_line_break",
     [](const auto& s) {
         const std::string b64 = base64_of(s);
         return "ed25519:" + b64.substr(0, 44) + "\n" + b64.substr(44);
     },
     false},
    {"base64_inner_space",
     [](const auto& s) {
         const std::string b64 = base64_of(s);
         return "ed25519:" + b64.substr(0, 4) + " " + b64.substr(4);
     },
     false},
    {"base64_extra_padding", [](const auto& s) { return "ed25519:" + base64_of(s) + "=="; }, false},
    {"base64_unused_bits_set",
     [](const auto& s) {
         // The last symbol before "==" carries 2 data bits and 4 unused
         // ones; setting the lowest unused bit keeps the decoded bytes.
         std::string b64 = base64_of(s);
         static constexpr std::string_view alphabet =
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
         b64[85] = alphabet[alphabet.find(b64[85]) | 1];
         return "ed25519:" + b64;
     },
     false},
    {"base64_of_63_bytes",
     [](const auto& s) { return "ed25519:" + encode_base64(bytes_of(s).substr(0, 63)); }, false},
    {"base64_of_65_bytes",
     [](const auto& s) { return "ed25519:" + encode_base64(std::string(bytes_of(s)) + "x"); },
     false},
    {"nothing_after_prefix", [](const auto&) { return std::string("ed25519:"); }, false},
    {"empty", [](const auto&) { return std::string(); }, false},
    {"other_signature",
     [](const auto& s) {
         Ed25519Signature flipped = s;
         flipped[10] ^= 0x01;
         return "ed25519:" + base64_of(flipped);
     },
     false},
    {"unreduced_scalar",
     [](const auto& s) {
         // S + L, the group order: the same point equation, but not the
         // encoding RFC 8032 allows.
         static constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                    0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
         Ed25519Signature raised = s;
         unsigned carry = 0;
         for (std::size_t i = 0; i < 32; ++i) {
             const unsigned sum = raised[32 + i] + order[i] + carry;
             raised[32 + i] = static_cast<std::uint8_t>(sum);
             carry = sum >> 8;
         }
         return "ed25519:" + base64_of(raised);
     },
     false},
};

class SignatureText : public ManifestVerifier,
                      public ::testing::WithParamInterface<SignatureTextCase> {};

TEST_P(SignatureText, FollowsTheSignatureRules) {
    const SignatureTextCase& c = GetParam();
    const Ed25519Signature signature = sign_text(key_, kSampleManifest);
    const std::string text = with_signature_member(kSampleManifest, json_string(c.text(signature)));
    const auto manifest = verify(text);
    if (c.verifies) {
        ASSERT_TRUE(manifest.has_value()) << text;
        EXPECT_EQ(manifest->signature, c.text(signature));
    } else {
        EXPECT_EQ(manifest, fail(kManifestRejectedMessage)) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SignatureText, ::testing::ValuesIn(kSignatureTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManifestVerifier, RefusesTheUrlSafeBase64Alphabet) {
    // Find a signature whose Base64 uses "+" or "/" by varying a member the
    // record ignores.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string document =
            std::string(kSampleManifest.substr(0, kSampleManifest.rfind('}'))) +
            ", \"attempt\": " + std::to_string(attempt) + "}";
        const std::string standard = base64_of(sign_text(key_, document));
        if (standard.find_first_of("+/") == std::string::npos) {
            continue;
        }
        std::string url_safe = standard;
        for (char& c : url_safe) {
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        }
        EXPECT_TRUE(verify(with_signature_member(document, json_string("ed25519:" + standard))));
        EXPECT_EQ(verify(with_signature_member(document, json_string("ed25519:" + url_safe))),
                  fail(kManifestRejectedMessage));
        return;
    }
    FAIL() << "no signature with '+' or '/' in 200 attempts";
}

TEST_F(ManifestVerifier, MissingOrNullSignatureFails) {
    EXPECT_EQ(verify(kSampleManifest), fail(kManifestRejectedMessage));
    EXPECT_EQ(verify(with_signature_member(kSampleManifest, "null")),
              fail(kManifestRejectedMessage));
}

TEST_F(ManifestVerifier, AnotherKeyFails) {
    const std::string text = signed_text(key_, kSampleManifest);
    ASSERT_TRUE(verify(text));
    EXPECT_EQ(parse_and_verify_manifest(text, test::generated_key().public_key()),
              fail(kManifestRejectedMessage));
    EXPECT_EQ(parse_and_verify_manifest(text, manifest_verifying_key()),
              fail(kManifestRejectedMessage));
}

TEST_F(ManifestVerifier, ReturnsTheRecordRead) {
    const auto manifest = verify(signed_text(key_, kSampleManifest));
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->game, "Varnis of the Krulen");
    EXPECT_EQ(manifest->launch.macos, "Varnis.app");
    ASSERT_EQ(manifest->files.size(), 1u);
    EXPECT_EQ(manifest->files[0].url(), "game/data/world.pak");
}

// ---- What the signature covers ----------------------------------------------

struct EditCase {
    const char* name;
    const char* from;
    const char* to;
    bool verifies;
    bool every = false; // replace every occurrence, not only the first
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

const EditCase kEditCases[] = {
    {"version_changed", R"("version": "1.4.2")", R"("version": "1.4.3")", false},
    {"ignored_key_changed", R"("build_notes": "ignored)", R"("build_notes": "Ignored)", false},
    {"ignored_key_removed", R"(,
  "build_notes": "ignored by the record, covered by the signature")",
     "", false},
    {"top_level_key_added", R"("game":)", R"("channel": "beta", "game":)", false},
    {"nested_signature_added", R"("sha256": "ab01")", R"("sha256": "ab01", "signature": "x")",
     false},
    {"size_changed", R"("size": 12)", R"("size": 13)", false},
    {"launch_member_changed", R"("macos": "Varnis.app")", R"("macos": "Other.app")", false},
    {"later_duplicate_added", R"("min_launcher": "0.1.0",)",
     R"("min_launcher": "0.1.0", "game": "Other",)", false},
    {"earlier_duplicate_added", R"("game": "Varnis)", R"("game": "Other", "game": "Varnis)", true},
    {"keys_reordered", R"("game": "Varnis of the Krulen",
  "version": "1.4.2",)",
     R"("version": "1.4.2", "game": "Varnis of the Krulen",)", true},
    {"indentation_removed", "\n  ", "", true, true},
    {"string_escaped_differently", R"("url": "game/data/world.pak")",
     R"("url": "game\/data\/w\u006frld.pak")", true},
    {"key_escaped_differently", R"("min_launcher")", R"("min\u005flauncher")", true},
    {"white_space_around_signature_member", R"("signature": )", "\"signature\"  \t:\r\n   ", true},
};

class SignedEdits : public ManifestVerifier, public ::testing::WithParamInterface<EditCase> {};

TEST_P(SignedEdits, CoverEverythingButLayout) {
    const EditCase& c = GetParam();
    std::string text = signed_text(key_, kSampleManifest);
    ASSERT_TRUE(verify(text));
    const std::string_view from = c.from;
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    do {
        text.replace(at, from.size(), c.to);
        at = text.find(from, at + std::string_view(c.to).size());
    } while (c.every && at != std::string::npos);
    expect_outcome(text, c.verifies);
}

INSTANTIATE_TEST_SUITE_P(Edits, SignedEdits, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The document text -------------------------------------------------------

std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

std::string with_member(std::string_view document, std::string_view member) {
    const std::size_t close = document.rfind('}');
    return std::string(document.substr(0, close)) + ", " + std::string(member) + "}";
}

struct DocumentCase {
    const char* name;
    // From the sample document to the document to sign and the text served.
    std::function<std::string(std::string_view)> document;
    std::function<std::string(std::string)> served;
    bool verifies;
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

std::string unchanged(std::string text) {
    return text;
}

const DocumentCase kDocumentCases[] = {
    {"as_signed", [](auto d) { return std::string(d); }, unchanged, true},
    {"trailing_new_lines", [](auto d) { return std::string(d); },
     [](const std::string& t) { return t + "\n\r\n \t\n"; }, true},
    {"leading_white_space", [](auto d) { return std::string(d); },
     [](const std::string& t) { return " \n\t" + t; }, true},
    {"trailing_text", [](auto d) { return std::string(d); },
     [](const std::string& t) { return t + "\nx"; }, false},
    {"second_document", [](auto d) { return std::string(d); },
     [](const std::string& t) { return t + "{}"; }, false},
    {"byte_order_mark", [](auto d) { return std::string(d); },
     [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, false},
    {"nesting_127_levels", [](auto d) { return with_member(d, "\"deep\": " + nested_arrays(126)); },
     unchanged, true},
    {"nesting_128_levels", [](auto d) { return with_member(d, "\"deep\": " + nested_arrays(127)); },
     unchanged, false},
    {"size_minus_1", [](auto d) { return with_member(d, R"("files": [["a", -1, "ab", "u"]])"); },
     unchanged, false},
    {"size_1e3", [](auto d) { return with_member(d, R"("files": [["a", 1e3, "ab", "u"]])"); },
     unchanged, false},
    {"size_5_0", [](auto d) { return with_member(d, R"("files": [["a", 5.0, "ab", "u"]])"); },
     unchanged, false},
    {"size_5", [](auto d) { return with_member(d, R"("files": [["a", 5, "ab", "u"]])"); },
     unchanged, true},
    {"path_climbing_out",
     [](auto d) { return with_member(d, R"("files": [["../../x", 5, "ab", "u"]])"); }, unchanged,
     false},
    {"launch_without_linux",
     [](auto d) { return with_member(d, R"("launch": {"windows": "w", "macos": "m"})"); },
     unchanged, false},
    {"files_empty", [](auto d) { return with_member(d, R"("files": [])"); }, unchanged, true},
    // Signed lists that cannot be laid out on disk.
    {"same_path_twice",
     [](auto d) {
         return with_member(d, R"("files": [["a", 5, "ab", "u"], ["a", 5, "ab", "v"]])");
     },
     unchanged, false},
    {"file_where_a_folder_goes",
     [](auto d) {
         return with_member(d, R"("files": [["a", 5, "ab", "u"], ["a/b", 5, "ab", "v"]])");
     },
     unchanged, false},
};

class DocumentText : public ManifestVerifier, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DocumentText, FollowsTheReadingRules) {
    const DocumentCase& c = GetParam();
    expect_outcome(c.served(signed_text(key_, c.document(kSampleManifest))), c.verifies);
}

INSTANTIATE_TEST_SUITE_P(Texts, DocumentText, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManifestVerifier, TopLevelArrayFailsThoughTheRecordReaderTakesIt) {
    const std::string array_text = R"(["g", "1", "0", ["w", "m", "l"], [], "ed25519:)" +
                                   base64_of(sign_text(key_, R"({"a": 1})")) + "\"]";
    const auto parsed = parse_json_strict(array_text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(test::read_game_manifest(*parsed).has_value());
    EXPECT_EQ(verify(array_text), fail(kManifestRejectedMessage));
}

TEST_F(ManifestVerifier, InvalidUtf8AndGarbageFail) {
    for (const std::string_view text :
         {std::string_view(""), std::string_view("{"), std::string_view("{\"game\": \"\xFF\"}"),
          std::string_view("\0", 1), std::string_view("null")}) {
        EXPECT_EQ(verify(text), fail(kManifestRejectedMessage));
    }
}

TEST(ManifestVerifyingKey, IsTheConfiguredKey) {
    // The build compiles the key in; the configure step writes the same key
    // as hexadecimal for this check.
    EXPECT_EQ(hex_of(std::string_view(
                  reinterpret_cast<const char*>(manifest_verifying_key().data()), 32)),
              VARNIS_MANIFEST_PUBLIC_KEY_HEX);
}

} // namespace
} // namespace varnis
