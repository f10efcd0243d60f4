#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnis {

// Keeps the session token in the user's secret store as the item with account
// "session_token" and service "com.varnisofthekrulen.launcher". Waits for the
// store; its outcome is not examined. Returns the store's name for the
// profile: "macOS Keychain" on macOS, "Secret Service" elsewhere.
std::string store_token_in_keychain(std::string_view token);

// The stored token, trimmed: from the secret store, or else from an existing
// fallback file ".session_token" in the cache directory; nullopt when neither
// holds one.
std::optional<std::string> read_token_from_keychain();

// Removes the fallback file and the secret store's item; failures are ignored.
void delete_token_from_keychain();

} // namespace varnis
