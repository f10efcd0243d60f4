#include "account/account_file.h"

#include <system_error>

#include "account/session_token.h"
#include "account/token_keychain.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/quoted_path.h"
#include "core/unreadable_file.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

fs::path account_file_path() {
    std::error_code ec;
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

AccountProfile load_account() {
    if (auto stored = read_account_file()) {
        stored->token_stored = read_token_from_keychain().has_value();
        return *stored;
    }
    keep_unreadable_file(account_file_path());
    AccountProfile placeholder;
    placeholder.keychain_backend =
        store_token_in_keychain(generate_session_token(placeholder.login));
    placeholder.token_stored = true;
    (void)save_account(placeholder);
    return placeholder;
}

Result<void> save_account(const AccountProfile& profile) {
    const auto path = account_file_path();
    std::string text;
    try {
        text = to_json(profile).dump(2);
    } catch (const nlohmann::json::exception& ex) {
        return fail("Ошибка сохранения профиля: {}", ex.what());
    }
    if (const auto ec = write_file_atomically(path, text)) {
        return fail("Ошибка записи {}: {}", quoted_path(path), os_error_text(ec));
    }
    return {};
}

} // namespace varnis
