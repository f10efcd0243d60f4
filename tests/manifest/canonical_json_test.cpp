/*
 * Checks canonical_manifest_bytes, which renders a parsed manifest as compact JSON with every
 * object's keys in byte order and the top-level signature dropped. Each case is compared with a
 * hand-written expected string and with an independent reference renderer built on nlohmann::json.
 * Further tests check that non-object documents and infinite numbers are refused. They also check
 * that sort_json_value returns a sorted copy without changing its input.
 */
#include "manifest/canonical_json.h"

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/strict_json.h"
#include "manifest/game_manifest.h"

namespace varnis {
namespace {

// An independent rendering of the canonical rules: nlohmann::json keeps
// objects in a std::map, whose std::less<std::string> is the byte order the
// rules ask for, so no explicit sorting is needed; escapes come from a table.
std::string reference_string(const std::string& text) {
    // Only these seven bytes get short escapes.
    static const std::map<unsigned char, std::string> named = {
        {'"', "\\\""}, {'\\', "\\\\"}, {0x08, "\\b"}, {0x09, "\\t"},
        {0x0A, "\\n"}, {0x0C, "\\f"},  {0x0D, "\\r"},
    };
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (const auto it = named.find(byte); it != named.end()) {
            out += it->second;
        } else if (byte < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string reference_value(const nlohmann::json& value) {
    if (value.is_object()) {
        std::string out = "{";
        for (const auto& [key, member] : value.items()) {
            // The size is above 1 once anything follows the opening brace, so every member but the
            // first is preceded by a comma.
            out +=
                (out.size() > 1 ? "," : "") + reference_string(key) + ":" + reference_value(member);
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (const auto& element : value) {
            out += (out.size() > 1 ? "," : "") + reference_value(element);
        }
        return out + "]";
    }
    if (value.is_string()) {
        return reference_string(value.get<std::string>());
    }
    // Unsigned is tested first, since nlohmann's is_number_integer is also true for unsigned
    // values. 18446744073709551615 is therefore printed as a uint64.
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    // nlohmann prints doubles with a decimal point or exponent, so 1.0 stays 1.0 and 1e3 becomes
    // 1000.0.
    return value.dump(); // null, booleans, doubles
}

std::string reference_canonical(std::string_view text) {
    nlohmann::json document = nlohmann::json::parse(text);
    // Only the top-level signature goes; signature keys in nested objects and arrays are kept.
    document.erase("signature");
    return reference_value(document);
}

std::string canonical(std::string_view text) {
    // LastWins lets duplicate keys parse. The ordered_json result keeps input order, so any
    // sorting in the output comes from canonical_manifest_bytes itself.
    const auto parsed = parse_json_strict(text, {.duplicates = DuplicateKeys::LastWins});
    EXPECT_TRUE(parsed.has_value()) << text;
    // On failure, an empty document and then an empty string keep the case running to a plain
    // mismatch.
    const auto bytes = canonical_manifest_bytes(parsed.value_or(nlohmann::ordered_json()));
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or("");
}

struct CanonicalCase {
    const char* name;
    const char* document;
    const char* expected;
};

void PrintTo(const CanonicalCase& c, std::ostream* os) {
    *os << c.name;
}

// Byte order puts "" before "Z" before "a" before "ab", and the two-byte key starting 0xC3 last,
// after 0x7F. In fraction_and_doubles, 18446744073709551616 is 2^64, one past the uint64 maximum,
// so it can only be held as a double.
const CanonicalCase kCanonicalCases[] = {
    {"unsorted_keys", R"({"version": "1", "game": "g", "files": [], "b": 1, "a": 2})",
     R"({"a":2,"b":1,"files":[],"game":"g","version":"1"})"},
    {"nested_objects_sorted_arrays_kept",
     R"({"z": {"y": {"b": [3, 1, {"d": 0, "c": 0}], "a": null}}, "a": [true, false]})",
     R"({"a":[true,false],"z":{"y":{"a":null,"b":[3,1,{"c":0,"d":0}]}}})"},
    {"top_level_signature_dropped_nested_kept",
     R"({"signature": "ed25519:x", "files": [{"signature": "kept", "path": "p"}],
        "meta": {"signature": 1}})",
     R"({"files":[{"path":"p","signature":"kept"}],"meta":{"signature":1}})"},
    {"keys_in_byte_order", R"({"é": 1, "z": 2, "Z": 3, "ab": 4, "a": 5, "": 6, "\u007f": 7})",
     "{\"\":6,\"Z\":3,\"a\":5,\"ab\":4,\"z\":2,\"\x7f\":7,\"\xc3\xa9\":1}"},
    {"quote_and_backslash", R"({"s": "say \"hi\" \\ back"})", R"({"s":"say \"hi\" \\ back"})"},
    {"named_control_escapes", R"({"s": "\b\t\n\f\r"})", R"({"s":"\b\t\n\f\r"})"},
    {"other_controls_as_u_escapes", R"({"s": "\u0000\u0001\u000b\u001f"})",
     R"({"s":"\u0000\u0001\u000b\u001f"})"},
    {"delete_solidus_and_non_ascii_raw", R"({"s": "\u007f\/ Привет \u00e9 \ud83d\ude00"})",
     "{\"s\":\"\x7f/ Привет \xc3\xa9 \xf0\x9f\x98\x80\"}"},
    {"escaped_keys", R"({"k\"ey": 1, "t\tab": 2, "\u0041": 3})", R"({"A":3,"k\"ey":1,"t\tab":2})"},
    {"integer_limits",
     R"({"max": 18446744073709551615, "min": -9223372036854775808, "zero": 0, "neg": -1})",
     R"({"max":18446744073709551615,"min":-9223372036854775808,"neg":-1,"zero":0})"},
    {"fraction_and_doubles",
     R"({"half": 0.5, "one": 1.0, "thousand": 1e3, "over": 18446744073709551616, "tiny": 1e-7})",
     // Doubles in the JSON writer's shortest round-trip spelling.
     R"({"half":0.5,"one":1.0,"over":1.8446744073709552e+19,"thousand":1000.0,"tiny":1e-07})"},
    {"later_duplicate_wins", R"({"a": 1, "b": 2, "a": 3})", R"({"a":3,"b":2})"},
    {"white_space_and_layout_do_not_matter", "{\n\t\"b\" :\r\n [ 1 ,2 ] ,\"a\":{ }\n}",
     R"({"a":{},"b":[1,2]})"},
};

class CanonicalForm : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalForm, MatchesTheReferenceByteForByte) {
    const CanonicalCase& c = GetParam();
    const std::string bytes = canonical(c.document);
    EXPECT_EQ(bytes, reference_canonical(c.document));
    EXPECT_EQ(bytes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Documents, CanonicalForm, ::testing::ValuesIn(kCanonicalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalManifestBytes, RefusesDocumentsThatAreNotObjects) {
    for (const char* text : {"[]", R"(["game", "1"])", R"("text")", "1", "null"}) {
        const auto parsed = parse_json_strict(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        // Each parses as valid JSON but is refused with the same message as a rejected manifest.
        EXPECT_EQ(canonical_manifest_bytes(*parsed), fail(kManifestRejectedMessage)) << text;
    }
}

TEST(CanonicalManifestBytes, RefusesNumbersJsonCannotSpell) {
    // Infinity has no JSON spelling, so rendering fails instead of writing one.
    nlohmann::ordered_json document = {{"size", std::numeric_limits<double>::infinity()}};
    EXPECT_FALSE(canonical_manifest_bytes(document).has_value());
}

TEST(SortJsonValue, OrdersEveryObjectAndLeavesTheInputAlone) {
    const auto input = parse_json_strict(R"({"b": [{"y": 1, "x": 2}], "a": {"d": 1, "c": 2}})");
    ASSERT_TRUE(input.has_value());
    const auto sorted = sort_json_value(*input);
    EXPECT_EQ(sorted.dump(), R"({"a":{"c":2,"d":1},"b":[{"x":2,"y":1}]})");
    // The input still dumps in its parsed order.
    EXPECT_EQ(input->dump(), R"({"b":[{"y":1,"x":2}],"a":{"d":1,"c":2}})");
}

} // namespace
} // namespace varnis
