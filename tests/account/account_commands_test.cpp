// The account commands end to end: varnis-headless on a private Secret
// Service (with_secret_service.sh).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/session_token.h"
#include "account/token_keychain.h"
#include "support/headless_process.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;

// Fixed test credentials. The last test checks that neither the login nor the password reaches the
// launcher log.
constexpr const char* kLogin = "ann.krulen@example.com";
constexpr const char* kPassword = "hunter2-password";

class AccountCommands : public test::SandboxTest {
protected:
    // Removes any token an earlier test left in the keychain, so every test starts with an empty
    // store.
    void SetUp() override {
        delete_token_from_keychain();
        // Marks the sandbox as a project directory, so the launcher stays in it.
        fs::create_directory(sandbox_path() / "mock-server");
    }

    void start() {
        // Resetting first ends the previous launcher before the next one starts in the same
        // sandbox. A restart therefore sees only the files and keychain entry the last run left
        // behind.
        launcher_.reset();
        test::HeadlessOptions options;
        options.working_directory = sandbox_path();
        launcher_ = std::make_unique<test::HeadlessProcess>(options);
    }

    json call(const std::string& command, const json& args = json::object()) {
        // Returns the whole reply object, {"ok": ...} or {"error": ...}, so tests can compare it
        // directly or test which key it has.
        return launcher_->invoke(command, args);
    }

    // One sign-in call; a discarded date leaves the key out.
    struct SignIn {
        // A discarded value and null differ here: discarded leaves birthDate out of the arguments,
        // while null sends an explicit null. The registration cases use both.
        json birth_date = json(json::value_t::discarded);
        bool registration = false;
        std::string login = kLogin;
    };

    json sign_in(const SignIn& form) {
        // The password is always kPassword; only the login, the registration flag and the date
        // vary between calls.
        json args{
            {"login", form.login}, {"password", kPassword}, {"isRegistration", form.registration}};
        if (!form.birth_date.is_discarded()) {
            args["birthDate"] = form.birth_date;
        }
        return call("account_sign_in", args);
    }

    std::string log() const { return read_file(sandbox_path() / "logs/launcher.log"); }

    // Start-up asks the token store off the window's path; what it finds
    // reaches the profile once the store answers.
    static bool eventually(const std::function<bool()>& condition) {
        // Polls up to 600 times, 50 ms apart (about 30 s), then checks once more, so a condition
        // that turns true during the last sleep still passes.
        for (int i = 0; i < 600; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    bool token_stored_becomes(bool expected) {
        return eventually(
            [&] { return call("get_account_profile")["ok"]["token_stored"] == expected; });
    }

    std::unique_ptr<test::HeadlessProcess> launcher_;
};

// The no-date marker at namespace scope, shared by the case table and the sign-in loop.
const json kNoDate = json(json::value_t::discarded);

TEST_F(AccountCommands, FirstStartSignsInThePlaceholderAndStoresItsToken) {
    start();
    // The placeholder profile a first start with no account file produces. The reply and the
    // account file must both equal it, and the keychain is polled because the token is stored off
    // the command's path.
    const json expected = {{"auth_mode", "offline"},
                           {"logged_in", true},
                           {"login", "player@varnisofthekrulen.com"},
                           {"nickname", "Мервилан #1042"},
                           {"birth_date", "2001-05-14"},
                           {"age_verified", true},
                           {"keychain_backend", "Secret Service"},
                           {"token_stored", true}};
    EXPECT_EQ(call("get_account_profile"), json({{"ok", expected}}));
    EXPECT_EQ(json::parse(read_file("logs/account.json")), expected);
    EXPECT_TRUE(eventually([] {
        return read_token_from_keychain() == generate_session_token("player@varnisofthekrulen.com");
    }));
}

struct RegistrationCase {
    json birth_date;
    // stored_date keeps its null default in the error cases, where it is never read.
    std::string outcome; // "1" or "0" for the age flag, else the error text
    json stored_date = nullptr;
};

TEST_F(AccountCommands, RegistrationWithTheDateExamples) {
    start();
    // One launcher runs every case. The two first dates sit on either side of the day where the
    // age flag turns from 1 to 0. A padded date is stored trimmed, but single-digit parts, plus
    // signs and 2001-02-31 are stored as given. Absent, null and blank dates give the same error,
    // and years 1899 and 2027, month 13 or 0 and day 32 are refused.
    const RegistrationCase cases[] = {
        {"2008-10-27", "1", "2008-10-27"},
        {"2008-10-28", "0", "2008-10-28"},
        {" 2008-10-27 ", "1", "2008-10-27"},
        {"2008-1-5", "1", "2008-1-5"},
        {"+2008-+01-05", "1", "+2008-+01-05"},
        {"2001-02-31", "1", "2001-02-31"},
        {kNoDate, "Для регистрации укажите дату рождения"},
        {nullptr, "Для регистрации укажите дату рождения"},
        {"   ", "Для регистрации укажите дату рождения"},
        {"2001/05/14", "Укажите дату рождения в формате ГГГГ-ММ-ДД"},
        {"2001-05", "Укажите дату рождения в формате ГГГГ-ММ-ДД"},
        {"-5-05-14", "Укажите дату рождения в формате ГГГГ-ММ-ДД"},
        {"abcd-05-14", "Некорректный год рождения"},
        {"2001--14", "Некорректный месяц рождения"},
        {"2001-05-", "Некорректный день рождения"},
        {"1899-12-31", "Проверьте корректность даты рождения"},
        {"2027-01-01", "Проверьте корректность даты рождения"},
        {"2001-13-01", "Проверьте корректность даты рождения"},
        {"2001-00-10", "Проверьте корректность даты рождения"},
        {"2001-05-32", "Проверьте корректность даты рождения"},
    };
    for (const auto& c : cases) {
        // The dumped date names the failing case in the output; the discarded one dumps as
        // "<discarded>".
        SCOPED_TRACE(c.birth_date.dump());
        // Taken anew for each case, because every accepted case overwrites the profile that a
        // refused one must then leave alone.
        const auto before = call("get_account_profile");
        const auto reply = sign_in({.birth_date = c.birth_date, .registration = true});
        if (c.outcome == "1" || c.outcome == "0") {
            ASSERT_TRUE(reply.contains("ok")) << reply.dump();
            EXPECT_EQ(reply["ok"]["age_verified"], c.outcome == "1");
            EXPECT_EQ(reply["ok"]["birth_date"], c.stored_date);
            EXPECT_EQ(reply["ok"]["login"], kLogin);
            // The login never changes across the cases, so every accepted case yields the same
            // nickname.
            EXPECT_EQ(reply["ok"]["nickname"], "Мервилан #1529");
            EXPECT_EQ(call("get_account_profile")["ok"], reply["ok"]);
            EXPECT_EQ(json::parse(read_file("logs/account.json")), reply["ok"]);
        } else {
            EXPECT_EQ(reply, json({{"error", c.outcome}}));
            EXPECT_EQ(call("get_account_profile"), before);
        }
    }
    // Every accepted case signs in the same login, so the keychain ends up holding its token.
    EXPECT_EQ(read_token_from_keychain(), generate_session_token(kLogin));
    // The login is checked first, whatever the date.
    EXPECT_EQ(sign_in({.birth_date = "abcd", .registration = true, .login = " \t "}),
              json({{"error", "Введите логин или эл. почту"}}));
}

TEST_F(AccountCommands, SignInWithoutADateKeepsTheStoredDateAndFlag) {
    start();
    // Registering with 2008-10-28 stores the age flag as false. The plain sign-ins below then
    // carry that date and flag over under another login.
    ASSERT_TRUE(sign_in({.birth_date = "2008-10-28", .registration = true}).contains("ok"));

    for (const json& no_date : {kNoDate, json(nullptr), json("  ")}) {
        // The padded login is stored trimmed, and the keychain token follows this latest login.
        const auto reply = sign_in({.birth_date = no_date, .login = "  Bob  "});
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        EXPECT_EQ(reply["ok"]["login"], "Bob");
        EXPECT_EQ(reply["ok"]["birth_date"], "2008-10-28");
        EXPECT_EQ(reply["ok"]["age_verified"], false);
    }
    EXPECT_EQ(read_token_from_keychain(), generate_session_token("Bob"));

    // Without a readable file the placeholder's date and flag are kept.
    fs::remove("logs/account.json");
    // With the account file gone, the plain sign-in falls back to the placeholder's date
    // 2001-05-14 and its true flag.
    const auto reply = sign_in({.login = "Carol"});
    EXPECT_EQ(reply["ok"]["birth_date"], "2001-05-14");
    EXPECT_EQ(reply["ok"]["age_verified"], true);
}

TEST_F(AccountCommands, NicknameFollowsTheSettingsLanguage) {
    start();
    // Every settings field is passed, and only lang differs from what a plain run would use.
    ASSERT_TRUE(call("save_launcher_settings", {{"lang", "en"},
                                                {"speedLimitKbps", 0},
                                                {"onLaunchBehavior", "keep"},
                                                {"autostart", false},
                                                {"extraLaunchArgs", ""},
                                                {"offlineMode", false}})
                    .contains("ok"));
    // After switching to English only the nickname's prefix changes. The number is the same one
    // the Russian setting gives for the same login, #1529 for kLogin as in the registration test.
    EXPECT_EQ(sign_in({.login = "1042"})["ok"]["nickname"], "Varni #1042");
    EXPECT_EQ(sign_in({.login = kLogin})["ok"]["nickname"], "Varni #1529");
}

TEST_F(AccountCommands, ArgumentErrorsChangeNothing) {
    start();
    const auto before = call("get_account_profile");
    // Without isRegistration the error names the argument and the command. A password of the wrong
    // type is refused too, and neither call changes the profile.
    const auto reply = call("account_sign_in", {{"login", kLogin}, {"password", kPassword}});
    ASSERT_TRUE(reply.contains("error"));
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with(
        "invalid args `isRegistration` for command `account_sign_in`"))
        << reply.dump();
    EXPECT_TRUE(
        call("account_sign_in", {{"login", kLogin}, {"password", 1042}, {"isRegistration", false}})
            .contains("error"));
    EXPECT_EQ(call("get_account_profile"), before);
}

TEST_F(AccountCommands, SignOutTwiceAndTheNextStartSeesIt) {
    start();
    ASSERT_TRUE(sign_in({.birth_date = "2008-10-27", .registration = true}).contains("ok"));

    // Both rounds must succeed. Sign-out clears only logged_in and token_stored, keeping the
    // login, nickname, date and flag, and leaves the keychain empty.
    for (int round = 0; round < 2; ++round) {
        const auto reply = call("account_sign_out");
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        EXPECT_EQ(reply["ok"]["logged_in"], false);
        EXPECT_EQ(reply["ok"]["token_stored"], false);
        EXPECT_EQ(reply["ok"]["login"], kLogin);
        EXPECT_EQ(reply["ok"]["nickname"], "Мервилан #1529");
        EXPECT_EQ(reply["ok"]["birth_date"], "2008-10-27");
        EXPECT_EQ(reply["ok"]["age_verified"], true);
        EXPECT_EQ(read_token_from_keychain(), std::nullopt);
    }
    const auto text = log();
    const std::string line = "[INFO] Account signed out (session token removed from keychain)\n";
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching again past the first match proves the sign-out line was logged twice, once per
    // round.
    EXPECT_NE(text.find(line, first + line.size()), std::string::npos) << text;

    // A fresh launcher reads the signed-out state back from disk and finds no token in the store.
    start();
    const auto profile = call("get_account_profile")["ok"];
    EXPECT_EQ(profile["logged_in"], false);
    EXPECT_EQ(profile["token_stored"], false);
    EXPECT_EQ(profile["login"], kLogin);
}

TEST_F(AccountCommands, SignOutWithoutAFileLeavesTheSignedOutPlaceholder) {
    start();
    // With no account file, sign-out starts from the placeholder login and writes the signed-out
    // profile back to the file.
    fs::remove("logs/account.json");
    const auto reply = call("account_sign_out");
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["login"], "player@varnisofthekrulen.com");
    EXPECT_EQ(reply["ok"]["logged_in"], false);
    EXPECT_EQ(reply["ok"]["token_stored"], false);
    EXPECT_EQ(json::parse(read_file("logs/account.json")), reply["ok"]);
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);
}

TEST_F(AccountCommands, TokenStoredIsTakenFromTheStoreAtEveryStart) {
    start();
    ASSERT_TRUE(sign_in({.birth_date = "2008-10-27", .registration = true}).contains("ok"));
    // After the restart, token_stored comes from the store's answer, which arrives later, so it is
    // polled rather than read once.
    start();
    EXPECT_TRUE(token_stored_becomes(true));

    // The file still says true; the store no longer has the token.
    delete_token_from_keychain();
    start();
    EXPECT_TRUE(token_stored_becomes(false));
    // The file keeps its stale true; only the live profile follows the store.
    EXPECT_EQ(json::parse(read_file("logs/account.json"))["token_stored"], true);
}

TEST_F(AccountCommands, LogHoldsNeitherLoginNorPasswordNorToken) {
    start();
    ASSERT_TRUE(sign_in({.birth_date = "2008-10-27", .registration = true}).contains("ok"));
    ASSERT_TRUE(sign_in({.birth_date = "2008-10-28"}).contains("ok"));
    ASSERT_TRUE(call("account_sign_out").contains("ok"));
    const auto token = generate_session_token(kLogin);
    // The token is passed inside an ordinary log message to check that logging redacts it wherever
    // it appears.
    ASSERT_TRUE(call("log_event", {{"level", "INFO"}, {"message", "handing over " + token}})
                    .contains("ok"));

    const auto text = log();
    // The registration and sign-in lines carry the nickname, age flag and storage backend. Neither
    // carries the login.
    EXPECT_THAT(text,
                HasSubstr("[INFO] Account registered (AUTH_MODE=offline, nick=Мервилан #1529, "
                          "age_verified=1, storage=Secret Service)\n"))
        << text;
    EXPECT_THAT(text, HasSubstr("[INFO] Account signed in (AUTH_MODE=offline, nick=Мервилан #1529, "
                                "age_verified=0, storage=Secret Service)\n"))
        << text;
    EXPECT_THAT(text, HasSubstr("[INFO] handing over [REDACTED_JWT]\n")) << text;
    // Neither the token's prefix, nor the login's local part, nor the password may appear anywhere
    // in the log.
    EXPECT_THAT(text, Not(HasSubstr("varnis-jwt-"))) << text;
    EXPECT_THAT(text, Not(HasSubstr("ann.krulen"))) << text;
    EXPECT_THAT(text, Not(HasSubstr("hunter2"))) << text;
}

} // namespace
} // namespace varnis
