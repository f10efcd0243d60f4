/*
 * Keeps the account profile in logs/account.json and builds the profile the launcher starts with.
 * Loading reads the file strictly. When the file is absent or unreadable, a placeholder profile is
 * made, its generated session token is handed to the secret store, and the profile is written
 * back. The start-up variant passes the token-store call to start_startup_token_call, so it runs
 * off the caller's thread; sign-in and sign-out later wait for that call.
 */
#include "account/account_file.h"

#include <functional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "account/session_token.h"
#include "account/startup_token_call.h"
#include "account/token_keychain.h"
#include "core/json_document_file.h"
#include "core/log.h"
#include "core/unreadable_file.h"
#include "core/whole_file.h"
#include "platform/token_store.h"

namespace varnis {

namespace fs = std::filesystem;

fs::path account_file_path() {
    std::error_code ec;
    // Errors from creating the directory are dropped; a failure shows up only when the file is
    // read or written.
    fs::create_directories("logs", ec);
    return fs::path("logs") / "account.json";
}

fs::path fallback_token_path() {
    return cache_dir_path() / ".session_token";
}

std::optional<AccountProfile> read_account_file() {
    const auto text = read_whole_file(account_file_path());
    if (!text) {
        return std::nullopt;
    }
    return parse_account_profile(*text);
}

namespace {

// The placeholder account of a first start, written to the file (a failed
// write is ignored); its token is stored by `store_token`.
AccountProfile placeholder_account(const std::function<void(std::string token)>& store_token) {
    // Runs before the save with FileAccess::OwnerOnly, the same access that save_account asks for.
    keep_unreadable_file(account_file_path(), FileAccess::OwnerOnly);
    AccountProfile placeholder;
    store_token(generate_session_token(placeholder.login));
    placeholder.token_stored = true;
    (void)save_account(placeholder);
    return placeholder;
}

} // namespace

AccountProfile load_account() {
    if (auto stored = read_account_file()) {
        // The file's backend name and token flag are replaced by this system's store name and a
        // fresh look-up, so the stored values of both are never returned.
        stored->keychain_backend = platform::secret_store_name();
        stored->token_stored = read_token_from_keychain().has_value();
        return *stored;
    }
    return placeholder_account(
        [](const std::string& token) { (void)store_token_in_keychain(token); });
}

AccountProfile load_account_at_startup(std::function<void(bool token_stored)> on_token_stored) {
    if (auto stored = read_account_file()) {
        stored->keychain_backend = platform::secret_store_name();
        // The profile is returned at once with the file's token_stored. The callback gets the
        // look-up's answer later on another thread, or on this one when no thread can be made.
        start_startup_token_call([on_token_stored = std::move(on_token_stored)] {
            on_token_stored(read_token_from_keychain().has_value());
        });
        return *stored;
    }
    // The token is moved into the deferred call, so the placeholder is returned with token_stored
    // already true, possibly before the store has run.
    return placeholder_account([](std::string token) {
        start_startup_token_call(
            [token = std::move(token)] { (void)store_token_in_keychain(token); });
    });
}

// The login and the date of birth are the user's own: no other local user
// reads them.
Result<void> save_account(const AccountProfile& profile) {
    return save_json_document(
        account_file_path(), to_json(profile),
        {.unserialisable = "Ошибка сохранения профиля", .unwritable = "Ошибка записи"},
        FileAccess::OwnerOnly);
}

} // namespace varnis
