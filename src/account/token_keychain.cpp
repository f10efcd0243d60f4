/*
 * Stores, reads and removes the session token in the platform secret store under one fixed item.
 * Reading prefers the store. A token file in the cache directory is read only when the store
 * yields nothing that is non-blank.
 */
#include "account/token_keychain.h"

#include <filesystem>
#include <system_error>

#include "account/account_file.h"
#include "account/account_profile.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "platform/token_store.h"

namespace varnis {

namespace {

constexpr platform::SecretItem kTokenItem{
    .account = "session_token",
    .service = "com.varnisofthekrulen.launcher",
    .label = "Varnis of the Krulen Launcher session token",
};

std::optional<std::string> read_fallback_token() {
    const auto text = read_whole_file(fallback_token_path());
    // Invalid UTF-8 or blank content in the file counts as no token.
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    const auto token = strip_unicode_whitespace(*text);
    if (token.empty()) {
        return std::nullopt;
    }
    return std::string(token);
}

} // namespace

std::string store_token_in_keychain(std::string_view token) {
    platform::store_secret(kTokenItem, token);
    return std::string(platform::secret_store_name());
}

std::optional<std::string> read_token_from_keychain() {
    if (const auto output = platform::read_secret(kTokenItem)) {
        // The store's bytes are converted lossily, so an invalid byte sequence does not reject the
        // token.
        const auto text = to_utf8_lossy(*output);
        const auto token = strip_unicode_whitespace(text);
        if (!token.empty()) {
            return std::string(token);
        }
    }
    return read_fallback_token();
}

void delete_token_from_keychain() {
    std::error_code ec;
    // Removal errors are captured in ec and ignored, so a missing file does not stop the store
    // item's deletion.
    std::filesystem::remove(fallback_token_path(), ec);
    platform::delete_secret(kTokenItem);
}

} // namespace varnis
