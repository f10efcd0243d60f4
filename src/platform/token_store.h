#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnis::platform {

// One secret in the user's system secret store, named by account and service.
struct SecretItem {
    std::string_view account;
    std::string_view service;
    // Shown by the store's own user interface where it has one.
    std::string_view label;
};

// The user's secret store: the macOS keychain through /usr/bin/security,
// elsewhere the desktop's Secret Service through /usr/bin/secret-tool. The secret
// travels only through the tool's standard input and output, never its
// arguments. Every call waits for the tool, at most a bounded time.

// The tool's standard output when it ran and exited with status 0; nullopt
// when there is no tool, no reachable store or no such item.
std::optional<std::string> read_secret(const SecretItem& item);

// Stores the secret, replacing an existing one; the outcome is not reported.
void store_secret(const SecretItem& item, std::string_view secret);

// Removes the item; the outcome is not reported.
void delete_secret(const SecretItem& item);

// The store's name as the user knows it on this system: "macOS Keychain" or
// "Secret Service".
std::string_view secret_store_name();

} // namespace varnis::platform
