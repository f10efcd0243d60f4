/*
 * Tests how launcher settings are loaded from and saved to "logs/settings.json", using the
 * SandboxTest fixture and relative paths. A first load with no file writes the defaults. A
 * directory in the file's place is left alone and the defaults are served. An unreadable file has
 * its bytes kept as "settings.json.corrupt", is rewritten with the defaults, and is reported in
 * "logs/launcher.log". Saving round-trips every field, drops unknown keys, and on failure reports
 * the path and the OS cause.
 */
#include "settings/settings_file.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class SettingsFileTest : public test::SandboxTest {};

// Exact bytes of the default file: two-space indent, keys in this fixed order, and no trailing
// newline. install_dir is the sandbox path plus "installed-game", so the expected text depends on
// where the test runs.
std::string expected_default_file(const fs::path& sandbox) {
    return "{\n"
           "  \"lang\": \"ru\",\n"
           "  \"install_dir\": \"" +
           (sandbox / "installed-game").string() +
           "\",\n"
           "  \"speed_limit_kbps\": 0,\n"
           "  \"on_launch_behavior\": \"keep\",\n"
           "  \"autostart\": false,\n"
           "  \"extra_launch_args\": \"\",\n"
           "  \"offline_mode\": false,\n"
           "  \"background_animation\": null\n"
           "}";
}

// With nothing on disk there is nothing unreadable to keep, so no ".corrupt" copy may appear
// beside the freshly written defaults.
TEST_F(SettingsFileTest, FirstStartWritesTheDefaultsByteExact) {
    const auto settings = load_settings();
    EXPECT_EQ(settings, default_launcher_settings());
    EXPECT_EQ(read_file("logs/settings.json"), expected_default_file(sandbox_path()));
    EXPECT_FALSE(fs::exists("logs/settings.json.corrupt"));
}

// A directory at the file's path does not count as a corrupt file: it is neither renamed nor
// replaced, and the nested entry must still exist afterwards.
TEST_F(SettingsFileTest, AFolderInThePlaceOfTheFileStaysAndTheDefaultsServe) {
    fs::create_directories("logs/settings.json/inside");
    EXPECT_EQ(load_settings(), default_launcher_settings());
    EXPECT_TRUE(fs::is_directory("logs/settings.json/inside"));
    EXPECT_FALSE(fs::exists("logs/settings.json.corrupt"));
}

TEST_F(SettingsFileTest, SavedFileReadsBackTheSameRecord) {
    LauncherSettings settings = default_launcher_settings();
    settings.lang = "en";
    // The Cyrillic text, the embedded double quote and the trailing backslash all have to survive
    // escaping on save and unescaping on load.
    settings.install_dir = "/games/Варнис \"quoted\"\\";
    // This is the largest unsigned 64-bit value, 2^64 - 1, so the writer and the reader must
    // handle the full range without overflow.
    settings.speed_limit_kbps = 18446744073709551615ull;
    settings.extra_launch_args = "--fps 60\t--window";
    settings.background_animation = false;
    ASSERT_TRUE(save_settings(settings));
    EXPECT_EQ(load_settings(), settings);
    // A background_animation of false is written as a literal false, unlike the null used by the
    // defaults, and it stays the last key before the closing brace.
    EXPECT_THAT(read_file("logs/settings.json"), HasSubstr("\"background_animation\": false\n}"));
}

// name becomes the test-name suffix through the lambda at instantiation; text is the whole file
// content written before loading.
struct ResetCase {
    const char* name;
    std::string text;
};

class SettingsResetTest : public test::SandboxTest,
                          public ::testing::WithParamInterface<ResetCase> {};

TEST_P(SettingsResetTest, AnyBadValueResetsEveryField) {
    // An older ".corrupt" file is planted first, so the test shows the new copy overwrites it
    // rather than being skipped or stored under a new name.
    write_file("logs/settings.json.corrupt", "an older unreadable copy");
    write_file("logs/settings.json", GetParam().text);
    EXPECT_EQ(load_settings(), default_launcher_settings());
    EXPECT_EQ(read_file("logs/settings.json"), expected_default_file(sandbox_path()));
    // The user's bytes survive beside the defaults, replacing the older copy.
    EXPECT_EQ(read_file("logs/settings.json.corrupt"), GetParam().text);
    EXPECT_THAT(read_file("logs/launcher.log"),
                HasSubstr("[WARN] Kept unreadable \"logs/settings.json\" as "
                          "\"logs/settings.json.corrupt\"\n"));
}

// Builds a file that is valid apart from the given speed value and any extra members spliced in
// before the closing brace. For example, valid_with("5", R"(,"lang":"ru")") repeats the lang key.
// It leaves out background_animation, which is allowed.
std::string valid_with(const std::string& speed, const std::string& extra = "") {
    return R"({"lang":"en","install_dir":"/x","speed_limit_kbps":)" + speed +
           R"(,"on_launch_behavior":"close","autostart":true,"extra_launch_args":"",)"
           R"("offline_mode":true)" +
           extra + "}";
}

// Each case breaks one rule while the rest stays valid. Speed must be a non-negative integer that
// fits 64 bits; "too_large" is 2^64, one past the maximum. Keys may not repeat, and
// background_animation may not be a number. Required keys must be present, and nothing may follow
// the object. Text must be UTF-8 with no byte order mark. The top level must be an object, the
// file must not be empty, and install_dir may not contain a NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsResetTest,
    ::testing::Values(ResetCase{"negative", valid_with("-1")},
                      ResetCase{"fraction", valid_with("1.5")},
                      ResetCase{"string", valid_with("\"0\"")},
                      ResetCase{"too_large", valid_with("18446744073709551616")},
                      ResetCase{"duplicate", valid_with("5", R"(,"lang":"ru")")},
                      ResetCase{"wrong_animation", valid_with("5", R"(,"background_animation":1)")},
                      ResetCase{"missing_key", R"({"lang":"en"})"},
                      ResetCase{"trailing_text", valid_with("5") + " x"},
                      ResetCase{"not_utf8", valid_with("5", ",\"x\":\"\xff\"")},
                      ResetCase{"byte_order_mark", "\xEF\xBB\xBF" + valid_with("5")},
                      ResetCase{"array", "[]"}, ResetCase{"empty", ""},
                      ResetCase{"install_dir_with_nul",
                                R"({"lang":"en","install_dir":"ga\u0000me","speed_limit_kbps":0,)"
                                R"("on_launch_behavior":"keep","autostart":false,)"
                                R"("extra_launch_args":"","offline_mode":false})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whitespace around the object and the unknown "future" member are tolerated. The missing
// background_animation key leaves the optional empty.
TEST_F(SettingsFileTest, MissingAnimationKeyAndUnknownKeysAreFine) {
    write_file("logs/settings.json", "  " + valid_with("7", R"(,"future":{"a":1})") + "\n ");
    const auto settings = load_settings();
    EXPECT_EQ(settings.lang, "en");
    EXPECT_EQ(settings.speed_limit_kbps, 7u);
    EXPECT_FALSE(settings.background_animation.has_value());
    // A valid file is not rewritten at load; the unknown key goes at the next save.
    EXPECT_THAT(read_file("logs/settings.json"), HasSubstr("future"));
    // Saving writes from the record alone, so keys the record does not carry are dropped.
    ASSERT_TRUE(save_settings(settings));
    EXPECT_THAT(read_file("logs/settings.json"), Not(HasSubstr("future")));
}

// A non-empty directory at the target path makes the write fail. The error text is the user-facing
// message with the quoted relative path, followed by the OS description and error code.
TEST_F(SettingsFileTest, WriteFailureNamesThePathAndTheCause) {
    fs::create_directories("logs/settings.json/blocker");
    const auto saved = save_settings(default_launcher_settings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(
        saved.error().text,
        "Не удалось сохранить настройки \"logs/settings.json\": Is a directory (os error 21)");
}

// Only the exact lowercase "en" is kept. Case variants, surrounding whitespace, the empty string
// and any other code all map to "ru".
TEST_F(SettingsFileTest, LanguageNormalisation) {
    EXPECT_EQ(normalize_language("en"), "en");
    for (const char* other : {"EN", "de", "", " en", "ru"}) {
        EXPECT_EQ(normalize_language(other), "ru") << other;
    }
}

} // namespace
} // namespace varnis
