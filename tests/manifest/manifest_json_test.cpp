#include "manifest/manifest_json.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/strict_json.h"
#include "manifest/manifest_document.h"
#include "tree_reading.h"

namespace varnis {
namespace {

using Json = nlohmann::ordered_json;

Json parse(std::string_view text) {
    auto parsed = parse_json_strict(text, {.duplicates = DuplicateKeys::LastWins});
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
}

// A manifest whose launch member and one file entry are given as JSON text.
std::string manifest_with(std::string_view launch, std::string_view entry) {
    return fmt::format(R"({{"game": "Varnis", "version": "1.0", "min_launcher": "0.1.0",
                         "launch": {}, "files": [{}]}})",
                       launch, entry);
}

constexpr std::string_view kLaunch = R"({"windows": "V.exe", "macos": "V.app", "linux": "v"})";
constexpr std::string_view kEntry =
    R"({"path": "data/a.pak", "size": 5, "sha256": "ab", "url": "game/data/a.pak"})";

struct ReadCase {
    const char* name;
    std::string document;
    bool readable;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

std::string entry_with_size(std::string_view size) {
    return manifest_with(kLaunch, fmt::format(R"({{"path": "a", "size": {}, "sha256": "ab",
                                                  "url": "u"}})",
                                              size));
}

std::string entry_with_path(std::string_view path_json) {
    return manifest_with(kLaunch, fmt::format(R"({{"path": {}, "size": 1, "sha256": "ab",
                                                  "url": "u"}})",
                                              path_json));
}

// Entries with these paths, one after another.
// "d0/d1/.../d{depth - 1}".
std::string deep_path(int depth) {
    std::string path = "d0";
    for (int i = 1; i < depth; ++i) {
        path += fmt::format("/d{}", i);
    }
    return path;
}

std::string entries_with_paths(std::initializer_list<std::string_view> paths) {
    std::string entries;
    for (const auto path : paths) {
        entries += fmt::format(R"({}{{"path": "{}", "size": 1, "sha256": "ab", "url": "u"}})",
                               entries.empty() ? "" : ", ", path);
    }
    return manifest_with(kLaunch, entries);
}

std::string launch_with_macos(std::string_view macos_json) {
    return manifest_with(
        fmt::format(R"({{"windows": "V.exe", "macos": {}, "linux": "v"}})", macos_json), kEntry);
}

const ReadCase kReadCases[] = {
    {"object_form", manifest_with(kLaunch, kEntry), true},
    {"size_5", entry_with_size("5"), true},
    {"size_max_u64", entry_with_size("18446744073709551615"), true},
    {"size_0", entry_with_size("0"), true},
    {"size_5_0", entry_with_size("5.0"), false},
    {"size_1_0", entry_with_size("1.0"), false},
    {"size_minus_1", entry_with_size("-1"), false},
    {"size_minus_0", entry_with_size("-0"), false},
    {"size_1e3", entry_with_size("1e3"), false},
    {"size_above_u64", entry_with_size("18446744073709551616"), false},
    {"size_text", entry_with_size(R"("5")"), false},
    {"size_null", entry_with_size("null"), false},
    {"entry_array_of_four", manifest_with(kLaunch, R"(["data/a.pak", 5, "ab", "game/data/a.pak"])"),
     true},
    {"entry_array_of_five", manifest_with(kLaunch, R"(["data/a.pak", 5, "ab", "u", "extra"])"),
     false},
    {"entry_array_of_three", manifest_with(kLaunch, R"(["data/a.pak", 5, "ab"])"), false},
    {"entry_missing_url", manifest_with(kLaunch, R"({"path": "a", "size": 5, "sha256": "ab"})"),
     false},
    {"entry_unknown_keys_ignored",
     manifest_with(kLaunch, R"({"path": "a", "size": 5, "sha256": "ab", "url": "u", "mode": 7,
                               "signature": "not read"})"),
     true},
    {"entry_not_a_record", manifest_with(kLaunch, R"("data/a.pak")"), false},
    {"launch_array_of_three", manifest_with(R"(["V.exe", "V.app", "v"])", kEntry), true},
    {"launch_without_linux", manifest_with(R"({"windows": "V.exe", "macos": "V.app"})", kEntry),
     false},
    {"launch_linux_null",
     manifest_with(R"({"windows": "V.exe", "macos": "V.app", "linux": null})", kEntry), false},
    {"launch_array_of_two", manifest_with(R"(["V.exe", "V.app"])", kEntry), false},
    {"files_empty",
     R"({"game": "g", "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"],
         "files": []})",
     true},
    {"files_not_an_array",
     R"({"game": "g", "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"],
         "files": {}})",
     false},
    {"files_missing",
     R"({"game": "g", "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"]})", false},
    {"game_null",
     R"({"game": null, "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"],
         "files": []})",
     false},
    {"version_number",
     R"({"game": "g", "version": 1, "min_launcher": "0", "launch": ["w", "m", "l"],
         "files": []})",
     false},
    {"signature_number",
     R"({"game": "g", "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"],
         "files": [], "signature": 7})",
     false},
    {"manifest_array_of_five", R"(["g", "1", "0", ["w", "m", "l"], []])", true},
    {"manifest_array_of_six", R"(["g", "1", "0", ["w", "m", "l"], [], "ed25519:00"])", true},
    {"manifest_array_of_seven", R"(["g", "1", "0", ["w", "m", "l"], [], null, 1])", false},
    {"manifest_array_of_four", R"(["g", "1", "0", ["w", "m", "l"]])", false},
    {"manifest_text", R"("manifest")", false},
    // Paths the installer joins to its install directory.
    {"path_nested", entry_with_path(R"("a/b/c.pak")"), true},
    {"path_dots_inside_names", entry_with_path(R"("..a/b..c/.hidden")"), true},
    {"path_backslash_is_a_name_character", entry_with_path(R"("a\\..\\b")"), true},
    {"path_empty", entry_with_path(R"("")"), false},
    {"path_absolute", entry_with_path(R"("/etc/passwd")"), false},
    {"path_parent", entry_with_path(R"("..")"), false},
    {"path_climbs_out", entry_with_path(R"("data/../../outside")"), false},
    {"path_current_dir", entry_with_path(R"(".")"), false},
    {"path_dot_component", entry_with_path(R"("a/./b")"), false},
    {"path_double_slash", entry_with_path(R"("a//b")"), false},
    {"path_trailing_slash", entry_with_path(R"("data/")"), false},
    {"path_nul", entry_with_path(R"("a\u0000b")"), false},
    {"path_nul_after_dot", entry_with_path(R"(".\u0000")"), false},
    // Files that could never stand side by side, or that take a name the
    // launcher or a partial download needs.
    {"paths_distinct", entries_with_paths({"a", "b/a", "ab/c", "a.parts", "data/a.part2"}), true},
    {"path_twice", entries_with_paths({"data/a.pak", "b", "data/a.pak"}), false},
    {"file_beside_its_folder", entries_with_paths({"a", "a/b"}), false},
    {"folder_beside_its_file", entries_with_paths({"x/a/b/c", "x/a"}), false},
    {"folder_named_like_a_partial", entries_with_paths({"a/b", "a/b.part/c"}), false},
    // More folders than files.
    {"deep_tree", entries_with_paths({deep_path(60) + "/f", "g"}), true},
    {"file_beside_a_deep_folder", entries_with_paths({deep_path(60) + "/f", deep_path(45)}), false},
    {"marker_at_the_top", entries_with_paths({"installed_version.json"}), false},
    {"last_launch_at_the_top", entries_with_paths({"last_launch.json"}), false},
    {"record_at_the_top", entries_with_paths({"installed_files.json"}), false},
    {"digest_record_at_the_top", entries_with_paths({"installed_digests.json"}), false},
    {"marker_names_below_the_top",
     entries_with_paths({"d/installed_version.json", "d/last_launch.json", "d/installed_files.json",
                         "d/installed_digests.json"}),
     true},
    {"partial_name", entries_with_paths({"data/a.pak.part"}), false},
    {"partial_name_at_the_top", entries_with_paths({"a.part"}), false},
    // A name and ".part" after it must fit 255 bytes.
    {"name_of_250_bytes", entries_with_paths({"d/" + std::string(250, 'n')}), true},
    {"name_of_251_bytes", entries_with_paths({"d/" + std::string(251, 'n')}), false},
    {"folder_of_251_bytes", entries_with_paths({std::string(251, 'f') + "/a"}), false},
    {"top_name_of_251_bytes", entries_with_paths({std::string(251, 't')}), false},
    {"launch_bundle", launch_with_macos(R"("Varnis.app")"), true},
    {"launch_bundle_executable", launch_with_macos(R"("Varnis.app/Contents/MacOS/varnis")"), true},
    {"launch_empty", launch_with_macos(R"("")"), false},
    {"launch_absolute", launch_with_macos(R"("/Applications/Calculator.app")"), false},
    {"launch_climbs_out", launch_with_macos(R"("../../bin/sh")"), false},
    {"launch_trailing_slash", launch_with_macos(R"("Varnis.app/")"), false},
    {"launch_windows_empty", manifest_with(R"(["", "V.app", "v"])", kEntry), false},
    {"launch_linux_absolute", manifest_with(R"(["V.exe", "V.app", "/bin/sh"])", kEntry), false},
};

class ManifestReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ManifestReading, FollowsTheReadingRules) {
    const ReadCase& c = GetParam();
    const auto manifest = test::read_game_manifest(parse(c.document));
    if (c.readable) {
        EXPECT_TRUE(manifest.has_value()) << c.document;
    } else {
        EXPECT_EQ(manifest, fail(kManifestRejectedMessage)) << c.document;
    }
    // The launcher's own reader keeps the same rules, but for a top-level
    // array, which has no canonical form.
    const auto document = read_manifest_document(c.document);
    ASSERT_EQ(document.has_value(), c.readable && !parse(c.document).is_array()) << c.document;
    if (document && manifest) {
        EXPECT_EQ(document->manifest, *manifest);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ManifestReading, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReadingValues, ArrayFormsReadLikeObjectForms) {
    const auto from_objects = test::read_game_manifest(parse(manifest_with(kLaunch, kEntry)));
    const auto from_arrays = test::read_game_manifest(parse(manifest_with(
        R"(["V.exe", "V.app", "v"])", R"(["data/a.pak", 5, "ab", "game/data/a.pak"])")));
    ASSERT_TRUE(from_objects.has_value());
    EXPECT_EQ(from_arrays, from_objects);
    EXPECT_EQ(from_objects->files.at(0),
              (ManifestFileEntry{"data/a.pak", 5, "ab", "game/data/a.pak"}));
    EXPECT_EQ(from_objects->launch, (LaunchTargets{"V.exe", "V.app", "v"}));
}

TEST(ManifestReadingValues, SizeKeepsAllSixtyFourBits) {
    const auto manifest = test::read_game_manifest(parse(entry_with_size("18446744073709551615")));
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->files.at(0).size(), 18446744073709551615ULL);
}

TEST(ManifestReadingValues, SignatureIsKeptAsWrittenAndNullMeansNone) {
    const auto with_text = test::read_game_manifest(parse(
        R"({"game": "g", "version": "1", "min_launcher": "0", "launch": ["w", "m", "l"],
            "files": [], "signature": "  ed25519:AB  "})"));
    ASSERT_TRUE(with_text.has_value());
    EXPECT_EQ(with_text->signature, "  ed25519:AB  ");

    const auto with_null =
        test::read_game_manifest(parse(R"(["g", "1", "0", ["w", "m", "l"], [], null])"));
    ASSERT_TRUE(with_null.has_value());
    EXPECT_EQ(with_null->signature, std::nullopt);
}

TEST(ManifestReadingValues, LaterDuplicateKeyWins) {
    const auto manifest = test::read_game_manifest(parse(
        R"({"game": "g", "version": "1", "version": "2", "min_launcher": "0",
            "launch": ["w", "m", "l"], "files": []})"));
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->version, "2");
}

TEST(ManifestWriting, WritesFieldOrderAndNullSignature) {
    GameManifest manifest{"Varnis",
                          "1.4.2",
                          "0.1.0",
                          {"V.exe", "V.app", "v"},
                          {{"data/a.pak", 18446744073709551615ULL, "ab", "game/data/a.pak"}},
                          std::nullopt};
    EXPECT_EQ(to_json(manifest).dump(),
              R"({"game":"Varnis","version":"1.4.2","min_launcher":"0.1.0",)"
              R"("launch":{"windows":"V.exe","macos":"V.app","linux":"v"},)"
              R"("files":[{"path":"data/a.pak","size":18446744073709551615,"sha256":"ab",)"
              R"("url":"game/data/a.pak"}],"signature":null})");

    manifest.signature = "ed25519:AB";
    EXPECT_EQ(to_json(manifest)["signature"], "ed25519:AB");
    EXPECT_EQ(test::read_game_manifest(to_json(manifest)), manifest);
}

} // namespace
} // namespace varnis
