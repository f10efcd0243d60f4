// Runs on a private Secret Service (with_secret_service.sh): the real
// secret-tool against a real gnome-keyring-daemon.

#include "platform/token_store.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/account_file.h"
#include "account/offline_sign_in.h"
#include "account/session_token.h"
#include "account/token_keychain.h"
#include "support/private_mount.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::write_file;

// An item under its own account and service, so writing it leaves the launcher's session token
// alone.
constexpr platform::SecretItem kOtherItem{
    .account = "other", .service = "com.varnisofthekrulen.test", .label = "test item"};

// Walks PATH one entry at a time, split at colons, and returns the first candidate the process may
// execute, or an empty path if there is none; a missing PATH counts as empty. An empty entry
// yields the bare name, so for PATH /a::/b it tries /a/name, then name, then /b/name.
fs::path find_on_path(const std::string& name) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        // When no colon is left, find returns npos and the minimum turns end into the string's
        // end.
        const auto end = std::min(path.find(':', start), path.size());
        fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // After the last entry end equals the size, so start becomes size + 1 and the loop stops;
        // the <= lets a trailing empty entry be tried.
        start = end + 1;
    }
    return {};
}

// Every file under `root` whose bytes hold `needle`.
std::vector<fs::path> files_containing(const fs::path& root, const std::string& needle) {
    std::vector<fs::path> hits;
    // Reads every regular file whole, so a token in any file under root, however deep, is found.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && read_file(entry.path()).find(needle) != std::string::npos) {
            hits.push_back(entry.path());
        }
    }
    return hits;
}

class TokenStore : public test::SandboxTest {
protected:
    void SetUp() override {
        // Needs a session bus address in the environment; the script named in the message provides
        // one.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "run through tests/account/with_secret_service.sh";
        delete_token_from_keychain();
    }
};

TEST_F(TokenStore, StoreReadReplaceAndDeleteThroughThePlatformLayer) {
    EXPECT_EQ(platform::read_secret(kOtherItem), std::nullopt);

    platform::store_secret(kOtherItem, "first secret");
    EXPECT_EQ(platform::read_secret(kOtherItem), "first secret");

    // A second store under the same item replaces the first value rather than adding another.
    platform::store_secret(kOtherItem, "second");
    EXPECT_EQ(platform::read_secret(kOtherItem), "second");
    // Items with other names are separate.
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);

    platform::delete_secret(kOtherItem);
    EXPECT_EQ(platform::read_secret(kOtherItem), std::nullopt);
}

TEST_F(TokenStore, SessionTokenRoundTripsThroughTheStore) {
    const auto token = generate_session_token("Ann");
    // Storing reports the name of the store that took the token.
    EXPECT_EQ(store_token_in_keychain(token), "Secret Service");
    EXPECT_EQ(read_token_from_keychain(), token);

    const auto replacement = generate_session_token("Bob");
    store_token_in_keychain(replacement);
    EXPECT_EQ(read_token_from_keychain(), replacement);

    delete_token_from_keychain();
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);
    // Nothing of it reached a file.
    EXPECT_TRUE(files_containing(sandbox_path(), "varnis-jwt-").empty());
}

TEST_F(TokenStore, StoreOutputIsTrimmedAndWinsOverTheFallbackFile) {
    // Whitespace around what the store returns is trimmed, and the store's token wins over the
    // fallback file.
    store_token_in_keychain(" \n varnis-jwt-from-the-store\t\n");
    write_file(fallback_token_path(), "varnis-jwt-from-the-file");
    EXPECT_EQ(read_token_from_keychain(), "varnis-jwt-from-the-store");

    delete_token_from_keychain();
    // Deleting the token also removes the fallback file.
    EXPECT_FALSE(fs::exists(fallback_token_path()));
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);
}

TEST_F(TokenStore, FallbackFileIsReadWhenTheStoreHasNothing) {
    struct FileCase {
        std::string content;
        std::optional<std::string> token;
    };
    // With the store empty, the fallback's content is trimmed; whitespace alone, or a raw byte in
    // the token, gives none.
    const FileCase cases[] = {
        {"\n  varnis-jwt-left-behind \n", "varnis-jwt-left-behind"},
        {" \t\n", std::nullopt},
        {"varnis-jwt-\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(fallback_token_path(), c.content);
        EXPECT_EQ(read_token_from_keychain(), c.token) << c.content;
    }
    fs::remove(fallback_token_path());
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);
}

// Signs in with a password, loads the placeholder (which stores a token too)
// and signs out: every kind of call the store gets.
void sign_in_load_and_sign_out() {
    const auto signed_in = sign_in_or_register_offline({.login = "Ann",
                                                        .password = "hunter2-password",
                                                        .birth_date = "2008-10-27",
                                                        .is_registration = true,
                                                        .lang = "en"});
    // An ASSERT here returns only from this helper, so the calling test goes on to its own checks.
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().text;
    EXPECT_EQ(read_token_from_keychain(), generate_session_token("Ann"));
    fs::remove("logs/account.json");
    (void)load_account();
    ASSERT_TRUE(sign_out_offline().has_value());
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);
}

// A program that records every argument it is given, then hands over to
// `real_tool`.
std::string recording_tool(const fs::path& argv_log, const fs::path& real_tool) {
    // The script appends each argument on its own line and then --- to end the call, and finally
    // replaces itself with real_tool, passing the same arguments on.
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + argv_log.string() +
           "\"; done\necho --- >> \"" + argv_log.string() + "\"\nexec " + real_tool.string() +
           " \"$@\"\n";
}

// The token tool runs by its own path: one that comes first on PATH sees
// no call at all, and the real store still keeps the token.
TEST_F(TokenStore, ASecretToolFirstOnPathSeesNothing) {
    const auto bin = sandbox_path() / "bin";
    const auto argv_log = sandbox_path() / "argv.log";
    // The real tool is looked up before PATH is changed; looked up afterwards, it would be the
    // recorder itself.
    write_file(bin / "secret-tool", recording_tool(argv_log, find_on_path("secret-tool")));
    fs::permissions(bin / "secret-tool", fs::perms::owner_all);
    const ScopedEnv path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());

    sign_in_load_and_sign_out();
    // No log file means the recorder never ran.
    EXPECT_FALSE(fs::exists(argv_log));
    store_token_in_keychain(generate_session_token("Bob"));
    EXPECT_EQ(read_token_from_keychain(), generate_session_token("Bob"));
    EXPECT_FALSE(fs::exists(argv_log));
}

TEST_F(TokenStore, TokenAndPasswordAppearOnNoChildCommandLine) {
    if (!test::private_mounts_available()) {
        GTEST_SKIP() << "no mount namespace for a recording token tool";
    }
    // The recorder takes the tool's own place and hands over to a copy of it.
    const auto real_copy = sandbox_path() / "real-secret-tool";
    // The recorder sits over the tool's own path, so it hands over to a copy; running the original
    // path again would reach the recorder.
    fs::copy_file("/usr/bin/secret-tool", real_copy);
    const auto recorder = sandbox_path() / "recording-secret-tool";
    const auto argv_log = sandbox_path() / "argv.log";
    write_file(recorder, recording_tool(argv_log, real_copy));
    fs::permissions(recorder, fs::perms::owner_all);

    EXPECT_EQ(test::run_with_file_over(recorder, "/usr/bin/secret-tool", sign_in_load_and_sign_out),
              0);

    const auto recorded = read_file(argv_log);
    // Each kind of call leaves its action and the item's attributes in the log, one argument per
    // line.
    for (const char* action :
         {"store", "lookup", "clear", "session_token", "com.varnisofthekrulen.launcher"}) {
        EXPECT_THAT(recorded, HasSubstr(std::string(action) + "\n")) << action;
    }
    // Neither the token nor the password may appear in any argument.
    EXPECT_THAT(recorded, Not(HasSubstr("varnis-jwt-"))) << recorded;
    EXPECT_THAT(recorded, Not(HasSubstr("hunter2"))) << recorded;
}

// Parameterized by how the store is made unreachable: a bus address with nothing behind it, or
// nothing runnable at the tool's path.
class NoStoreReachable : public TokenStore, public ::testing::WithParamInterface<const char*> {};

// Declared ahead so that the test body can call it before its definition.
void falls_back_to_the_file_then_to_none(const fs::path& sandbox);

TEST_P(NoStoreReachable, ReadingFallsBackToTheFileThenToNoneAndSignInSucceeds) {
    const std::string which = GetParam();
    if (which == "no tool") {
        // Nothing runnable at the tool's path.
        if (!test::private_mounts_available()) {
            GTEST_SKIP() << "no mount namespace to take the token tool away";
        }
        const fs::path sandbox = sandbox_path();
        EXPECT_EQ(test::run_with_file_over("/dev/null", "/usr/bin/secret-tool",
                                           [&] { falls_back_to_the_file_then_to_none(sandbox); }),
                  0);
        return;
    }
    // The bus address points at a socket path in the sandbox that nothing listens on.
    const auto dead_bus = "unix:path=" + (sandbox_path() / "no-bus").string();
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str());
    falls_back_to_the_file_then_to_none(sandbox_path());
}

void falls_back_to_the_file_then_to_none(const fs::path& sandbox) {
    write_file(fallback_token_path(), "varnis-jwt-from-an-old-launcher\n");
    // With no store reachable, a token left in the fallback file is still read, with its line feed
    // trimmed.
    EXPECT_EQ(read_token_from_keychain(), "varnis-jwt-from-an-old-launcher");
    fs::remove(fallback_token_path());
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);

    const auto profile = sign_in_or_register_offline({.login = "Ann", .lang = "ru"});
    ASSERT_TRUE(profile.has_value()) << profile.error().text;
    // Sign-in still succeeds, and the profile reports the token as stored under this system's
    // store name, exactly as it was written to the file.
    EXPECT_TRUE(profile->logged_in);
    EXPECT_TRUE(profile->token_stored);
    EXPECT_EQ(profile->keychain_backend, "Secret Service");
    EXPECT_EQ(read_account_file(), *profile);
    // With nowhere safe to keep it, the token is dropped rather than written.
    EXPECT_EQ(read_token_from_keychain(), std::nullopt);
    EXPECT_TRUE(files_containing(sandbox, "varnis-jwt-").empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, NoStoreReachable, ::testing::Values("no bus", "no tool"),
                         [](const auto& info) {
                             // Maps each parameter to a test name, since GoogleTest names may hold
                             // only letters, digits and underscores.
                             return std::string(info.param) == "no bus" ? "NoBus" : "NoTool";
                         });

} // namespace
} // namespace varnis
