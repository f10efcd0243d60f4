/*
 * Checks that read_manifest_document, which streams a manifest into a GameManifest record plus its
 * canonical bytes, accepts and refuses exactly what test::read_through_tree does, and gives the
 * same record and bytes. A table of small documents is read in one pass and again in tiny parts.
 * Large generated manifests go through parted reading on helper threads, and the running totals
 * from parted_reading_counts show whether the file list was cut and whether the parts gave the
 * answer. Reading a file through read_manifest_document_file must equal reading the same text. The
 * canonical stream writer is also compared with canonical_manifest_bytes on documents that are not
 * manifests.
 */
#include "manifest/manifest_document.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tree_reading.h"

namespace varnis {
namespace {

// Launch in object form; the table also uses the three-element array form.
constexpr std::string_view kLaunch = R"({"windows": "V.exe", "macos": "V.app", "linux": "v"})";
// One entry in object form, with members in the order path, size, sha256, url.
constexpr std::string_view kEntry =
    R"({"path": "data/a.pak", "size": 5, "sha256": "ab", "url": "game/data/a.pak"})";

// A manifest with the given launch member, file entries and further members
// (JSON text each).
std::string manifest(std::string_view launch = kLaunch, std::string_view entries = kEntry,
                     std::string_view more = "") {
    // Doubled braces are fmt's escape. The ", " before `more` appears only when `more` is
    // non-empty, so manifest() with its defaults is a complete one-entry manifest with no
    // signature.
    return fmt::format(R"({{"game": "Varnis", "version": "1.0", "min_launcher": "0.1.0",
                          "launch": {}, "files": [{}]{}{}}})",
                       launch, entries, more.empty() ? "" : ", ", more);
}

// Appends members after "files", so a key repeated here is the later of the two.
std::string with(std::string_view more) {
    return manifest(kLaunch, kEntry, more);
}

// Replaces the file list's contents and keeps the default launch.
std::string entries(std::string_view entry_text) {
    return manifest(kLaunch, entry_text);
}

// Writes entry members in the order url, sha256, size, path, the reverse of the sorted order the
// canonical bytes use, with the index as a 64-digit hex digest. For i = 2 the entry is {"url":
// "u/2", "sha256": "0…02", "size": 14, "path": "d/f2"}. Every path differs, so the list holds no
// duplicates.
std::string many_entries(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text +=
            fmt::format(R"({}{{"url": "u/{}", "sha256": "{:064x}", "size": {}, "path": "d/f{}"}})",
                        i == 0 ? "" : ", ", i, i, i * 7, i);
    }
    return text;
}

// `depth` levels of `open` ... `close` around `inner`.
std::string nested(std::string_view open, std::string_view close, int depth,
                   std::string_view inner = "") {
    // For example, nested("[", "]", 2) gives "[[]]", and nested("{\"k\": ", "}", 2, "0") gives
    // {"k": {"k": 0}}.
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// An entry with an object `levels` deep in an unknown member.
std::string deep_entry(int levels) {
    // The deep member adds `levels` objects inside the entry; deep_entry(1) ends with "deep":
    // {"k": 0}}. Counting the manifest, the list and the entry, the document then nests levels + 3
    // deep.
    return R"({"path": "a", "size": 1, "sha256": "s", "url": "u", "deep": )" +
           nested("{\"k\": ", "}", levels, "0") + "}";
}

// What the parts path makes of a large document.
enum class InParts {
    // The parts give the answer.
    Answered,
    // Cut and read in parts, but a part or the rest failed to read: the one
    // pass answers (every refusal ends there).
    HandedOver,
    // The cut is not found (an escaped key before the list, no object at
    // the top).
    NotCut,
};

// `readable` says whether both readers are expected to return a value. `in_parts` matters only to
// the large cases; the small table leaves it at NotCut.
struct DocumentCase {
    const char* name;
    std::string text;
    bool readable;
    InParts in_parts = InParts::NotCut;
};

// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

// A 5000-byte text used for large members, a long signature and large nested objects.
const std::string kLong(5000, 'x');

// Pairs each document with whether it is readable. The rows pin down several rules. A later
// duplicate member replaces an earlier one, good or bad. Sizes must be plain digits with no sign,
// fraction or exponent, and no larger than 18446744073709551615. Array forms need exactly four
// entry fields or three launch names. A NUL byte, a byte order mark or trailing text refuses the
// document. Nesting is accepted to 127 levels (for example, the top object plus 126 arrays) and
// refused at 128.
const DocumentCase kDocumentCases[] = {
    {"plain", manifest(), true},
    {"escapes", with(R"("notes": "say \"hi\" \\ \/ \b\f\n\r\t \u0001 \u001f \u007f")"), true},
    {"escaped_record_texts",
     R"({"game": "V\u0061rnis \"\u00e9\"", "version": "1\/0", "min_launcher": "0\t1",
         "launch": ["a\\b", "\u0041.app", "\u00e9"],
         "files": [["d\u002fe", 1, "\n", "\u0000"]]})",
     true},
    {"unicode", with(R"("Привет": "мир \u00e9 \ud83d\ude00 é", "\u00e9": 1, "é": 2)"), true},
    {"keys_in_byte_order", with(R"("": 0, "Z": 1, "a": 2, "ab": 3, "\u007f": 4, "files0": 5)"),
     true},
    {"escaped_keys", R"({"g\u0061me": "g", "version": "1", "min\u005flauncher": "0",
                        "launch": ["w", "m", "l"], "files": []})",
     true},
    {"numbers_in_unknown_members",
     with(R"("n": [0, -0, -1, 1.0, 0.5, 1e3, 1E-7, -2.5e+300, 18446744073709551615,
                  18446744073709551616, -9223372036854775808, -9223372036854775809])"),
     true},
    {"literals_and_nesting",
     with(R"("meta": {"z": [true, false, null, {"b": [], "a": {}}], "a": [[[]]]})"), true},
    {"later_duplicate_wins", with(R"("game": "Other")"), true},
    {"earlier_bad_duplicate_replaced",
     R"({"version": 5, "game": "g", "version": "1", "min_launcher": "0",
         "launch": ["w", "m", "l"], "files": []})",
     true},
    {"later_bad_duplicate", with(R"("version": 5)"), false},
    {"duplicates_in_unknown_members", with(R"("x": {"k": 1, "k": {"j": 2, "j": [3]}, "a": 0})"),
     true},
    {"files_twice_broken_then_good",
     R"({"files": [5], "game": "g", "version": "1", "min_launcher": "0",
         "launch": ["w", "m", "l"], "files": [["a", 1, "s", "u"]]})",
     true},
    {"files_twice_good_then_broken", with(R"("files": [["a", -1, "s", "u"]])"), false},
    {"files_twice_good_then_text", with(R"("files": "none")"), false},
    {"files_twice_good_then_empty", with(R"("files": [])"), true},
    {"files_object_then_list",
     R"({"files": {"a": 1}, "game": "g", "version": "1", "min_launcher": "0",
         "launch": ["w", "m", "l"], "files": [["a", 1, "s", "u"]]})",
     true},
    {"launch_twice_bad_then_good",
     R"({"launch": ["w"], "game": "g", "version": "1", "min_launcher": "0",
         "launch": ["w", "m", "l"], "files": []})",
     true},
    {"launch_twice_good_then_bad", with(R"("launch": {"windows": "w", "macos": "m"})"), false},
    {"launch_twice_good_then_other_good", with(R"("launch": ["x", "y", "z"])"), true},
    {"entry_duplicate_keys",
     entries(R"({"path": "x", "size": "1", "path": "data/b", "sha256": "s", "url": "u",
                 "size": 1, "url": "v"})"),
     true},
    {"entry_later_bad_duplicate",
     entries(R"({"path": "a", "size": 1, "sha256": "s", "url": "u", "size": 1.0})"), false},
    {"entry_nested_signature_and_unknown_keys",
     entries(R"({"signature": "kept", "path": "a", "size": 1, "sha256": "s", "url": "u",
                 "mode": {"signature": [1, {"b": 2, "a": 1}]}})"),
     true},
    {"launch_unknown_keys",
     manifest(R"({"signature": 1, "windows": "w", "macos": "m", "linux": "l", "extra": [{}]})"),
     true},
    {"signature_text", with(R"("signature": "  ed25519:AB  ")"), true},
    {"signature_null", with(R"("signature": null)"), true},
    {"signature_number", with(R"("signature": 7)"), false},
    {"signature_object", with(R"("signature": {"a": 1})"), false},
    {"signature_number_then_text", with(R"("signature": 7, "signature": "ed25519:00")"), true},
    {"signature_text_then_array", with(R"("signature": "ed25519:00", "signature": [])"), false},
    {"entry_array_form", entries(R"(["data/a.pak", 5, "ab", "game/data/a.pak"])"), true},
    {"entry_array_of_five", entries(R"(["a", 5, "ab", "u", "extra"])"), false},
    {"entry_array_of_three", entries(R"(["a", 5, "ab"])"), false},
    {"entry_array_with_a_list", entries(R"([["a"], 5, "ab", "u"])"), false},
    {"entry_text", entries(R"("data/a.pak")"), false},
    {"entry_null", entries("null"), false},
    {"entry_missing_url", entries(R"({"path": "a", "size": 5, "sha256": "ab"})"), false},
    {"entry_url_object", entries(R"({"path": "a", "size": 5, "sha256": "ab", "url": {}})"), false},
    {"launch_array_form", manifest(R"(["V.exe", "V.app", "v"])"), true},
    {"launch_array_of_two", manifest(R"(["V.exe", "V.app"])"), false},
    {"launch_array_of_four", manifest(R"(["V.exe", "V.app", "v", "x"])"), false},
    {"launch_without_linux", manifest(R"({"windows": "V.exe", "macos": "V.app"})"), false},
    {"launch_linux_null", manifest(R"({"windows": "w", "macos": "m", "linux": null})"), false},
    {"launch_text", manifest(R"("V.app")"), false},
    {"launch_absolute", manifest(R"(["w", "/bin/sh", "l"])"), false},
    {"size_max", entries(R"(["a", 18446744073709551615, "s", "u"])"), true},
    {"size_above_max", entries(R"(["a", 18446744073709551616, "s", "u"])"), false},
    {"size_fraction", entries(R"(["a", 5.0, "s", "u"])"), false},
    {"size_exponent", entries(R"(["a", 1e3, "s", "u"])"), false},
    {"size_negative", entries(R"(["a", -1, "s", "u"])"), false},
    {"size_minus_zero", entries(R"(["a", -0, "s", "u"])"), false},
    {"size_text", entries(R"(["a", "5", "s", "u"])"), false},
    {"size_true", entries(R"(["a", true, "s", "u"])"), false},
    {"files_empty", manifest(kLaunch, ""), true},
    {"files_missing",
     R"({"game": "g", "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"]})", false},
    {"files_null", with(R"("files": null)"), false},
    {"files_object", with(R"("files": {})"), false},
    {"game_null", with(R"("game": null)"), false},
    {"game_missing",
     R"({"version": "1", "min_launcher": "0", "launch": ["w", "m", "l"], "files": []})", false},
    {"path_climbing_out", entries(R"(["../x", 1, "s", "u"])"), false},
    {"path_double_slash", entries(R"(["a//b", 1, "s", "u"])"), false},
    {"path_twice", entries(R"(["a", 1, "s", "u"], ["a", 2, "t", "v"])"), false},
    {"file_beside_its_folder", entries(R"(["a", 1, "s", "u"], ["a/b", 2, "t", "v"])"), false},
    {"launcher_file_at_the_top", entries(R"(["installed_version.json", 1, "s", "u"])"), false},
    {"many_entries", manifest(kLaunch, many_entries(300)), true},
    {"large_members_around_the_files",
     manifest(
         kLaunch, many_entries(200),
         fmt::format(R"("aaa": "{}", "zzz": ["{}", {{"b": 1, "a": "{}"}}])", kLong, kLong, kLong)),
     true},
    {"large_nested_object",
     with(fmt::format(R"("meta": {{"big": "{}", "a": 1, "z": {{}}}})", kLong)), true},
    {"large_object_in_an_array",
     with(fmt::format(R"("meta": [1, {{"big": "{}", "a": 1}}, {{"c": "{}"}}])", kLong, kLong)),
     true},
    {"large_signature", with(fmt::format(R"("signature": "{}")", kLong)), true},
    {"top_level_array", R"(["g", "1", "0", ["w", "m", "l"], []])", false},
    {"top_level_text", R"("manifest")", false},
    {"top_level_null", "null", false},
    {"empty_object", "{}", false},
    {"empty_text", "", false},
    {"leading_and_trailing_white_space", " \n\t" + manifest() + "\n\r\n \t\n", true},
    {"trailing_text", manifest() + "\nx", false},
    {"second_document", manifest() + "{}", false},
    // The JSON library takes a NUL byte for the end of the text.
    {"trailing_nul", manifest() + std::string(1, '\0'), false},
    {"trailing_nul_and_text", manifest() + std::string("\0 and more", 10), false},
    {"nul_in_the_white_space_after", manifest() + std::string("\n\0\n", 3), false},
    {"byte_order_mark", "\xEF\xBB\xBF" + manifest(), false},
    {"unclosed", manifest().substr(0, 40), false},
    {"invalid_utf8", with("\"notes\": \"\xff\""), false},
    {"lone_surrogate", with(R"("notes": "\ud800")"), false},
    {"nesting_127_levels", with("\"deep\": " + nested("[", "]", 126)), true},
    {"nesting_128_levels", with("\"deep\": " + nested("[", "]", 127)), false},
    // The manifest, its file list and the entry are three levels.
    {"nesting_127_levels_in_an_entry", entries(deep_entry(124)), true},
    {"nesting_128_levels_in_an_entry", entries(deep_entry(125)), false},
};

// Parts read on helpers whatever the machine: a large document's, and parts
// of a few entries cut from any document with two of them or more, so the
// small documents' edges reach the parts too.
constexpr PartedReading kLargeParts = {.helpers = 3};
// least_document_bytes 0 makes any document eligible, and 16-byte parts split even two short
// entries apart, so the small table's edge cases also go through the parts path. kLargeParts sets
// only three helpers and leaves every other field at its default.
constexpr PartedReading kTinyParts = {.least_document_bytes = 0, .part_bytes = 16, .helpers = 2};

class ManifestDocumentReading : public ::testing::TestWithParam<DocumentCase> {};

// Both readers must agree with the row on acceptance. Accepted documents must give equal records
// and equal canonical bytes. Any refusal from the streamed reader must be the single fixed
// message, whatever its cause.
TEST_P(ManifestDocumentReading, MatchesTheTreeReading) {
    const DocumentCase& c = GetParam();
    // Default settings: the settle check and parted reading take their default arguments.
    const auto streamed = read_manifest_document(c.text);
    // The tree reading is the reference that every streamed reading is held to.
    const auto tree = test::read_through_tree(c.text);
    ASSERT_EQ(tree.has_value(), c.readable) << c.text;
    ASSERT_EQ(streamed.has_value(), c.readable) << c.text;
    if (c.readable) {
        EXPECT_EQ(streamed->manifest, tree->manifest);
        EXPECT_EQ(streamed->canonical, tree->canonical);
    } else {
        EXPECT_EQ(streamed, fail(kManifestRejectedMessage));
    }
    // Tiny parts must change nothing, including which refusal comes back.
    EXPECT_EQ(read_manifest_document(c.text, SettleCheck::Included, kTinyParts), streamed);
}

INSTANTIATE_TEST_SUITE_P(Documents, ManifestDocumentReading, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A small document whose list the tiny parts answer for: the table above
// may not fall back to the one pass unseen.
TEST(ManifestDocument, ReadsSmallDocumentsInTinyParts) {
    // The many_entries row has 300 entries, enough for 16-byte parts to cut; the assertion below
    // stops the test if no row has that name.
    const auto c = std::ranges::find_if(kDocumentCases, [](const DocumentCase& d) {
        return d.name == std::string_view("many_entries");
    });
    ASSERT_NE(c, std::end(kDocumentCases));
    // The counts are running totals, so the test compares them with a snapshot taken just before.
    const PartedReadingCounts before = parted_reading_counts();
    EXPECT_EQ(read_manifest_document(c->text, SettleCheck::Included, kTinyParts),
              read_manifest_document(c->text, SettleCheck::Included, PartedReading::one_pass()));
    // Exactly one more answer shows that the tiny parts answered this document rather than handing
    // it to the one pass.
    EXPECT_EQ(parted_reading_counts().answered, before.answered + 1);
}

class ManifestDocumentFile : public test::SandboxTest {};

// Read from a file a part at a time, every document gives what its text
// gives; so does one of many parts, and a marked or missing file is refused.
TEST_F(ManifestDocumentFile, ReadsWhatTheTextGives) {
    // Every small case, plus one list of 10,000 entries that is read in many parts.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const DocumentCase& c : kDocumentCases) {
        texts.emplace_back(c.name, c.text);
    }
    texts.emplace_back("many parts", entries(many_entries(10'000)));
    for (const auto& [name, text] : texts) {
        test::write_file("manifest.json", text);
        // The expected value comes from the in-memory reader with large parts, which the table
        // tests already tie to the tree reading.
        const auto expected = read_manifest_document(text, SettleCheck::Included, kLargeParts);
        EXPECT_EQ(read_manifest_document_file("manifest.json"), expected) << name;
        EXPECT_EQ(read_manifest_document_file("manifest.json", SettleCheck::Included, kLargeParts),
                  expected)
            << name;
        EXPECT_EQ(read_manifest_document_file("manifest.json", SettleCheck::Included, kTinyParts),
                  expected)
            << name;
    }
    // The many-part text must exceed 1 MiB, as each large case below also asserts, so the byte
    // order mark below sits in front of a large document.
    EXPECT_GT(texts.back().second.size(), 1024u * 1024);
    test::write_file("marked.json", "\xEF\xBB\xBF" + texts.back().second);
    // A byte order mark refuses even a large document, and a file that cannot be read gets the
    // same message as a bad document.
    EXPECT_EQ(read_manifest_document_file("marked.json"), fail(kManifestRejectedMessage));
    EXPECT_EQ(read_manifest_document_file("missing.json"), fail(kManifestRejectedMessage));
}

// A manifest large enough to be read in parts, written as games write theirs
// (one member to a line): `count` entries with a note each, `middle` (entry
// texts) among them, `before` (members) ahead of the list and `more` after it.
std::string large_manifest(std::string_view middle = "", std::string_view more = "",
                           std::string_view before = "", int count = 1'100) {
    // Each entry carries a 900-byte note, so the default 1,100 entries come to over 1 MiB. Entry i
    // lies in folder d{i / 100}, has size 3i and uses i as a 64-digit hex digest; i = 250 gives
    // "d2/f250.bin" with size 750. `middle` goes in ahead of entry count / 2 (550 by default) with
    // its own trailing comma.
    const std::string note(900, 'n');
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i == count / 2 && !middle.empty()) {
            list += fmt::format("    {},\n", middle);
        }
        list +=
            fmt::format("    {{\n      \"path\": \"d{}/f{}.bin\",\n      \"size\": {},\n"
                        "      \"sha256\": \"{:064x}\",\n      \"url\": \"files/d{}/f{}.bin\",\n"
                        "      \"note\": \"{}\"\n    }}{}\n",
                        i / 100, i, i * 3, i, i / 100, i, note, i + 1 < count ? "," : "");
    }
    // `before` becomes the first member, followed by its comma. `more` follows the list's closing
    // bracket after ",\n  ". Both land at the top level of the object.
    return fmt::format("{{\n  {}\"game\": \"Varnis\",\n  \"version\": \"2.0\",\n"
                       "  \"min_launcher\": \"0.1.0\",\n  \"launch\": {},\n"
                       "  \"files\": [\n{}  ]{}{}\n}}\n",
                       before.empty() ? "" : fmt::format("{},\n  ", before), kLaunch, list,
                       more.empty() ? "" : ",\n  ", more);
}

// Erases spaces and newlines everywhere, inside texts too. No text in large_manifest() holds
// either, so the result is the same document without white space.
std::string compact(std::string text) {
    std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
    return text;
}

// Entries whose texts look like the gap between two entries, so that the
// cut falls inside a text.
std::string gap_lookalikes() {
    // Each of the 400 entries has a digest text spelling a closing brace, a comma, an escaped
    // newline and an opening brace. Its URL text is made of braces and commas and ends in 200
    // closing braces. The entries are joined with the same ",\n    " that separates real entries.
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += fmt::format(R"({}{{"path": "g/x{}", "size": 1, "sha256": "}},\n    {{", )"
                            R"("url": "}}, {{ }},{{ {}"}})",
                            i == 0 ? "" : ",\n    ", i, std::string(200, '}'));
    }
    return text;
}

// Built once on first call and shared by both large-document tests. Each row pairs readability
// with an InParts expectation. Damage inside the list, and text after it that resembles the list's
// end, are handed over. An escaped key ahead of the list, a top-level array or a trailing NUL
// leave the list uncut.
const std::vector<DocumentCase>& large_cases() {
    static const std::vector<DocumentCase> cases = {
        {"large_plain", large_manifest(), true, InParts::Answered},
        {"large_compact", compact(large_manifest()), true, InParts::Answered},
        {"large_signed_after_the_list", large_manifest("", R"("signature": "ed25519:AB")"), true,
         InParts::Answered},
        {"large_escapes_and_unicode",
         large_manifest(R"({"path": "\u00e9/\"q\"", "size": 1, "sha256": "\/", "url": "\u0041"})",
                        R"("notes": "Привет \ud83d\ude00")"),
         true, InParts::Answered},
        {"large_array_entries", large_manifest(R"(["a/b", 1, "s", "u"], ["a/c", 2, "t", "v"])"),
         true, InParts::Answered},
        {"large_gap_lookalikes", large_manifest(gap_lookalikes()), true, InParts::HandedOver},
        {"large_list_end_lookalike_after", large_manifest("", R"("extra": [1, [2], "]"])"), true,
         InParts::HandedOver},
        {"large_bracket_in_a_later_text", large_manifest("", R"("notes": "a]b")"), true,
         InParts::HandedOver},
        {"large_escaped_key_before", large_manifest("", "", R"("n\u006fte": "x")"), true,
         InParts::NotCut},
        {"large_files_named_in_texts",
         large_manifest(R"({"path": "files", "size": 1, "sha256": "files", "url": "files",
                            "files": [1]})",
                        "", R"("meta": {"files": "files"}, "x": "files")"),
         true, InParts::Answered},
        {"large_list_then_a_short_one", large_manifest("", R"("files": [["a", 1, "s", "u"]])"),
         true, InParts::HandedOver},
        {"large_list_then_text", large_manifest("", R"("files": "none")"), false,
         InParts::HandedOver},
        {"large_short_list_then_the_large", large_manifest("", "", R"("files": [5])"), true,
         InParts::HandedOver},
        {"large_bad_entry",
         large_manifest(R"({"path": "a", "size": -1, "sha256": "s", "url": "u"})"), false,
         InParts::HandedOver},
        {"large_entry_scalar", large_manifest("7"), false, InParts::HandedOver},
        {"large_not_json_inside", large_manifest(R"({"path": "a", "size": 01})"), false,
         InParts::HandedOver},
        {"large_comma_inside", large_manifest(R"({"path": "a", "size": 1,, "sha256": "s"})"), false,
         InParts::HandedOver},
        {"large_empty_value_inside", large_manifest(R"({"path": "a"}, , {"path": "b"})"), false,
         InParts::HandedOver},
        {"large_path_twice", large_manifest(R"(["d0/f1.bin", 1, "s", "u"])"), false,
         InParts::HandedOver},
        {"large_nesting_127_levels_in_an_entry", large_manifest(deep_entry(124)), true,
         InParts::Answered},
        {"large_nesting_128_levels_in_an_entry", large_manifest(deep_entry(125)), false,
         InParts::HandedOver},
        {"large_invalid_utf8_inside",
         large_manifest("{\"path\": \"a\", \"size\": 1, \"sha256\": \"\xff\", \"url\": \"u\"}"),
         false, InParts::HandedOver},
        {"large_unclosed", std::string(large_manifest(), 0, large_manifest().size() - 3), false,
         InParts::HandedOver},
        {"large_trailing_text", large_manifest() + "]", false, InParts::HandedOver},
        {"large_trailing_nul_and_text", large_manifest() + std::string("\0 and more", 10), false,
         InParts::NotCut},
        {"large_top_level_array", "[" + large_manifest() + "]", false, InParts::NotCut},
    };
    return cases;
}

// A large document's file list is read in parts on several threads, on any
// machine; the record and the canonical bytes are still exactly the tree
// reading's, and so is every refusal, wherever the parts were cut.
TEST(ManifestDocument, ReadsLargeDocumentsAsTheTreeDoes) {
    for (const DocumentCase& c : large_cases()) {
        // Every case exceeds 1 MiB. The cut counts below expect kLargeParts to cut every case
        // except the NotCut ones.
        ASSERT_GT(c.text.size(), 1024u * 1024) << c.name;
        const PartedReadingCounts before = parted_reading_counts();
        const auto streamed = read_manifest_document(c.text, SettleCheck::Included, kLargeParts);
        const PartedReadingCounts after = parted_reading_counts();
        const auto tree = test::read_through_tree(c.text);
        ASSERT_EQ(tree.has_value(), c.readable) << c.name;
        ASSERT_EQ(streamed.has_value(), c.readable) << c.name;
        if (c.readable) {
            EXPECT_EQ(streamed->manifest, tree->manifest) << c.name;
            EXPECT_EQ(streamed->canonical, tree->canonical) << c.name;
        } else {
            EXPECT_EQ(streamed, fail(kManifestRejectedMessage)) << c.name;
        }
        // The list is cut once in every case except NotCut, and answered by the parts only in the
        // Answered cases. A HandedOver case therefore shows a cut whose answer came from the one
        // pass.
        EXPECT_EQ(after.cut - before.cut, c.in_parts == InParts::NotCut ? 0u : 1u) << c.name;
        EXPECT_EQ(after.answered - before.answered, c.in_parts == InParts::Answered ? 1u : 0u)
            << c.name;
        // One pass over the same text must agree exactly with the parted result, whether a value
        // or a refusal.
        EXPECT_EQ(read_manifest_document(c.text, SettleCheck::Included, PartedReading::one_pass()),
                  streamed)
            << c.name;
    }
}

TEST_F(ManifestDocumentFile, ReadsLargeDocumentsAsTheirTextsGive) {
    for (const DocumentCase& c : large_cases()) {
        // Four cases cover the outcomes: answered, handed over because of lookalike gaps, not cut,
        // and handed over because of a bad entry.
        if (c.name != std::string_view("large_plain") &&
            c.name != std::string_view("large_gap_lookalikes") &&
            c.name != std::string_view("large_trailing_nul_and_text") &&
            c.name != std::string_view("large_bad_entry")) {
            continue;
        }
        test::write_file("manifest.json", c.text);
        const PartedReadingCounts before = parted_reading_counts();
        // Reading the file in large parts must equal the one pass over its text. It must be
        // answered by the parts exactly when the in-memory case was.
        EXPECT_EQ(read_manifest_document_file("manifest.json", SettleCheck::Included, kLargeParts),
                  read_manifest_document(c.text, SettleCheck::Included, PartedReading::one_pass()))
            << c.name;
        EXPECT_EQ(parted_reading_counts().answered - before.answered,
                  c.in_parts == InParts::Answered ? 1u : 0u)
            << c.name;
    }
}

TEST(ManifestDocument, ReadsTheRecordWithItsLastValues) {
    // "game" appears twice and the entry's "size" twice, so the record takes "b" and 4.
    const auto document = read_manifest_document(
        R"({"game": "a", "version": "1", "min_launcher": "0", "game": "b",
            "launch": ["w", "m", "l"], "signature": "s",
            "files": [{"path": "p", "size": 3, "sha256": "h", "url": "u", "size": 4}]})");
    ASSERT_TRUE(document.has_value());
    // GameManifest's fields here run game, version, min_launcher, launch, files, signature.
    EXPECT_EQ(document->manifest,
              (GameManifest{"b", "1", "0", {"w", "m", "l"}, {{"p", 4, "h", "u"}}, "s"}));
    // The canonical bytes sort keys, drop white space and earlier duplicate values, and leave out
    // the signature that the record keeps.
    EXPECT_EQ(document->canonical,
              R"({"files":[{"path":"p","sha256":"h","size":4,"url":"u"}],"game":"b",)"
              R"("launch":["w","m","l"],"min_launcher":"0","version":"1"})");
}

// The canonical writer on its own, for documents that are no manifest.
class CanonicalStreamWriting : public ::testing::TestWithParam<const char*> {};

// The tree is parsed strictly with the manifest options, and canonical_manifest_bytes must succeed
// on it. The stream writer must give the same bytes, including for duplicate keys, escapes and
// numbers beyond 64 bits.
TEST_P(CanonicalStreamWriting, MatchesTheTreeWriter) {
    const std::string text = GetParam();
    const auto tree = parse_json_strict(text, test::kManifestJsonOptions);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(test::canonical_through_stream(text), canonical_manifest_bytes(*tree).value());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, CanonicalStreamWriting,
    ::testing::Values(R"({})", R"({"signature": 1})", R"({"b": 1, "a": 2, "b": 3})",
                      R"({"z": {"y": {"b": [3, 1, {"d": 0, "c": 0}], "a": null}}, "a": [true]})",
                      R"({"k\"ey": 1, "t\tab": 2, "\u0041": 3, "": [[], {}]})",
                      R"({"half": 0.5, "one": 1.0, "over": 18446744073709551616, "tiny": 1e-7})",
                      R"({"s": "\u0000\u0001\u000b\u001f\b\t\n\f\r\u007f\/ Привет"})"));

} // namespace
} // namespace varnis
