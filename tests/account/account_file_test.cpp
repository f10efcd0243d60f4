/*
 * Checks how the account profile file is loaded, replaced and saved. A missing or unreadable file
 * is replaced by the signed-in placeholder, and the placeholder's session token goes into the
 * keychain. An unreadable file is also kept beside the new one with a .corrupt suffix and a
 * warning in the launcher log, while a readable one is left as it is on load. The token-stored
 * flag and the store name come from this system rather than from the file, saves write a null for
 * an absent date, and both files end up with mode 0600.
 */
#include "account/account_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/session_token.h"
#include "account/startup_token_call.h"
#include "account/token_keychain.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What the first start writes, byte for byte: the settings file's pretty
// form, no line feed at the end.
constexpr std::string_view kPlaceholderFile = R"({
  "auth_mode": "offline",
  "logged_in": true,
  "login": "player@varnisofthekrulen.com",
  "nickname": "Мервилан #1042",
  "birth_date": "2001-05-14",
  "age_verified": true,
  "keychain_backend": "Secret Service",
  "token_stored": true
})";

// Builds file text from the placeholder profile's JSON, with the keys in overrides_json replaced
// and a two-space indent, so a test can vary one or two fields of an otherwise valid file.
std::string stored_file(std::string_view overrides_json) {
    auto json = to_json(AccountProfile{});
    json.update(nlohmann::ordered_json::parse(overrides_json));
    return json.dump(2);
}

class AccountFile : public test::SandboxTest {
protected:
    // Each case runs on a private, empty Secret Service; the sandbox starts
    // with no token there.
    void SetUp() override { delete_token_from_keychain(); }
};

TEST_F(AccountFile, FirstStartWritesThePlaceholderAndStoresItsToken) {
    ASSERT_FALSE(fs::exists("logs/account.json"));

    const auto profile = load_account();

    EXPECT_EQ(profile, AccountProfile{});
    EXPECT_EQ(read_file("logs/account.json"), kPlaceholderFile);
    EXPECT_EQ(read_token_from_keychain(), generate_session_token(kPlaceholderLogin));
    // A missing file is not an unreadable one, so no .corrupt copy is made.
    EXPECT_FALSE(fs::exists("logs/account.json.corrupt"));
}

TEST_F(AccountFile, InvalidFileIsReplacedWholeByTheSignedInPlaceholder) {
    // Each entry is unreadable for its own reason: empty, not JSON, an array, null, a string where
    // a bool belongs, no login, the login key twice, a number as the date, 0 where a bool belongs,
    // a second document after the object, extra bytes before the object, and a raw byte inside the
    // login.
    const std::string_view files[] = {
        "", "not json", "[]", "null",
        R"({"auth_mode":"offline","logged_in":false,"login":"Ann","nickname":"n","birth_date":null,
            "age_verified":"true","keychain_backend":"k","token_stored":false})",
        R"({"auth_mode":"offline","logged_in":false,"nickname":"n","birth_date":null,
            "age_verified":true,"keychain_backend":"k","token_stored":false})",
        R"({"auth_mode":"offline","logged_in":false,"login":"Ann","login":"Bob","nickname":"n",
            "age_verified":true,"keychain_backend":"k","token_stored":false})",
        R"({"auth_mode":"offline","logged_in":false,"login":"Ann","nickname":"n","birth_date":20010514,
            "age_verified":true,"keychain_backend":"k","token_stored":false})",
        R"({"auth_mode":"offline","logged_in":0,"login":"Ann","nickname":"n",
            "age_verified":true,"keychain_backend":"k","token_stored":false})",
        R"({"auth_mode":"offline","logged_in":false,"login":"Ann","nickname":"n",
            "age_verified":true,"keychain_backend":"k","token_stored":false} {})",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one document over three lines
        "\xEF\xBB\xBF{\"auth_mode\":\"offline\",\"logged_in\":false,\"login\":\"Ann\","
        "\"nickname\":\"n\",\"age_verified\":true,\"keychain_backend\":\"k\",\"token_stored\":"
        "false}",
        "{\"auth_mode\":\"offline\",\"logged_in\":false,\"login\":\"A\xFFnn\","
        "\"nickname\":\"n\",\"age_verified\":true,\"keychain_backend\":\"k\",\"token_stored\":"
        "false}"};
    for (const auto file : files) {
        SCOPED_TRACE(file);
        // Clearing the token each round means the check below proves that this very load stored
        // it.
        delete_token_from_keychain();
        write_file("logs/account.json", file);

        EXPECT_EQ(load_account(), AccountProfile{});
        EXPECT_EQ(read_file("logs/account.json"), kPlaceholderFile);
        EXPECT_EQ(read_token_from_keychain(), generate_session_token(kPlaceholderLogin));
        // One copy of the user's bytes, the latest.
        EXPECT_EQ(read_file("logs/account.json.corrupt"), file);
    }
    // The warning is checked once, after the loop; it only has to appear somewhere in the log.
    EXPECT_THAT(read_file("logs/launcher.log"),
                HasSubstr("[WARN] Kept unreadable \"logs/account.json\" as "
                          "\"logs/account.json.corrupt\"\n"));
}

// The file's token_stored is ignored: the first file claims a token while the store is empty and
// reads false, and the second denies one while the store holds it and reads true.
TEST_F(AccountFile, TokenStoredFollowsTheStoreNotTheFile) {
    const auto says_stored = stored_file(R"({"login":"Ann","token_stored":true})");
    write_file("logs/account.json", says_stored);
    EXPECT_FALSE(load_account().token_stored);

    const auto says_not_stored = stored_file(R"({"login":"Ann","token_stored":false})");
    write_file("logs/account.json", says_not_stored);
    store_token_in_keychain(generate_session_token("Ann"));
    const auto profile = load_account();
    EXPECT_TRUE(profile.token_stored);
    EXPECT_EQ(profile.login, "Ann");
    // Loading a readable file writes nothing.
    EXPECT_EQ(read_file("logs/account.json"), says_not_stored);
}

// A profile carried over from a Mac, or written by a build that named the
// wrong store, shows the store that holds the token here.
TEST_F(AccountFile, StoreNameIsThisSystemsWhateverTheFileSays) {
    const auto from_a_mac = stored_file(R"({"login":"Ann","keychain_backend":"macOS Keychain"})");
    write_file("logs/account.json", from_a_mac);
    EXPECT_EQ(load_account().keychain_backend, "Secret Service");
    // The startup variant, given a callback that ignores its bool, reports the same store name.
    EXPECT_EQ(load_account_at_startup([](bool) {}).keychain_backend, "Secret Service");
    // Waits for the call that load_account_at_startup began, so the file check below comes after
    // it and would catch a write it made.
    wait_for_startup_token_call();
    EXPECT_EQ(read_file("logs/account.json"), from_a_mac);
}

// A missing key and an explicit null both give no date. The unknown key extra is accepted and then
// dropped on save, and the saved store name is this system's, not the file's k.
TEST_F(AccountFile, MissingOrNullDateReadsAsAbsentAndIsWrittenAsNull) {
    for (const char* date : {"", R"("birth_date": null,)"}) {
        write_file("logs/account.json",
                   std::string(R"({"auth_mode":"offline","logged_in":false,)") + date +
                       R"("login":"Ann","nickname":"n","age_verified":false,
                                            "keychain_backend":"k","token_stored":false,
                                            "extra":[1,2]})");
        const auto profile = load_account();
        EXPECT_EQ(profile.login, "Ann");
        EXPECT_EQ(profile.birth_date, std::nullopt);
        ASSERT_TRUE(save_account(profile).has_value());
        EXPECT_EQ(read_file("logs/account.json"), R"({
  "auth_mode": "offline",
  "logged_in": false,
  "login": "Ann",
  "nickname": "n",
  "birth_date": null,
  "age_verified": false,
  "keychain_backend": "Secret Service",
  "token_stored": false
})");
    }
}

// Returns the permission bits of path, including setuid, setgid and sticky, or 0 when stat fails,
// so a missing file can never pass a 0600 check.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The login and the date of birth are the user's own: whatever the process's
// mask and whatever mode an older launcher left, the file (and the copy of
// one that failed to read) is its owner's alone, from the moment it exists.
TEST_F(AccountFile, TheFileIsReadableByItsOwnerAlone) {
    // With a zero mask nothing clears permission bits, so a 0600 result shows that the code sets
    // the mode itself.
    const mode_t old_mask = ::umask(0);
    struct Case {
        const char* name;
        std::optional<std::string> existing; // none: no file yet
        mode_t existing_mode;
    };
    const Case cases[] = {
        {"first start", std::nullopt, 0},
        {"a readable file of an older launcher",
         stored_file(R"({"login":"Ann","birth_date":"2001-05-14"})"), 0644},
        {"an unreadable one", "{broken", 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no logs directory, so a .corrupt copy exists only for the case
        // that made it.
        fs::remove_all("logs");
        if (c.existing) {
            write_file("logs/account.json", *c.existing);
            ::chmod("logs/account.json", c.existing_mode);
        }
        auto profile = load_account();
        profile.login = "Bob";
        ASSERT_TRUE(save_account(profile).has_value());
        EXPECT_THAT(read_file("logs/account.json"), HasSubstr(R"("login": "Bob")"));
        EXPECT_EQ(mode_of("logs/account.json"), 0600u);
        if (fs::exists("logs/account.json.corrupt")) {
            EXPECT_EQ(mode_of("logs/account.json.corrupt"), 0600u);
        }
    }
    // The last case was the unreadable one, so its copy must be there; a missing copy reads as
    // mode 0 and fails.
    EXPECT_EQ(mode_of("logs/account.json.corrupt"), 0600u);
    ::umask(old_mask);
}

TEST_F(AccountFile, SaveFailuresCarryTheirMessages) {
    // A directory where the file belongs makes the write fail; the message names the path and
    // carries the system's error text and number.
    fs::create_directories("logs/account.json");
    const auto write_failure = save_account(AccountProfile{});
    ASSERT_FALSE(write_failure.has_value());
    EXPECT_EQ(write_failure.error().text,
              "Ошибка записи \"logs/account.json\": Is a directory (os error 21)");

    // The placeholder is still loaded and used in memory.
    EXPECT_EQ(load_account(), AccountProfile{});
    // Neither the failed save nor the load removes or renames the directory.
    EXPECT_TRUE(fs::is_directory("logs/account.json"));

    fs::remove("logs/account.json");
    AccountProfile broken;
    // A login holding a raw byte makes the serializer fail. The error keeps a fixed prefix before
    // the serializer's own text, and no file is created, so the failure comes before anything is
    // written.
    broken.login = "A\xFFnn";
    const auto writer_failure = save_account(broken);
    ASSERT_FALSE(writer_failure.has_value());
    EXPECT_TRUE(writer_failure.error().text.starts_with("Ошибка сохранения профиля: "))
        << writer_failure.error().text;
    EXPECT_FALSE(fs::exists("logs/account.json"));
}

} // namespace
} // namespace varnis
