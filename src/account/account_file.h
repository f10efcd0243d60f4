#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "account/account_profile.h"
#include "core/error_message.h"

namespace varnis {

// logs/account.json; creates "logs" on the way.
std::filesystem::path account_file_path();

// logs/cache/.session_token, a token file older installations may have left;
// the launcher reads and removes it but never writes it.
std::filesystem::path fallback_token_path();

// The profile in the file, exactly as stored; nullopt when the file is
// missing, unreadable or breaks a rule of reading.
std::optional<AccountProfile> read_account_file();

// Never fails. A readable file is returned with `token_stored` taken from the
// token store and `keychain_backend` naming this system's store (a profile
// carried over from another system names the store that holds it now); otherwise the placeholder
// account is made, its token stored, and it is written back (a failed write is ignored).
AccountProfile load_account();

// Start-up's load: the same outcome, but the token store's look-up or store
// runs off the caller's thread (start_startup_token_call). A stored profile
// keeps the file's `token_stored` until the look-up returns and hands its
// answer to `on_token_stored`.
AccountProfile load_account_at_startup(std::function<void(bool token_stored)> on_token_stored);

// Replaces the file atomically with the pretty form of `profile`.
Result<void> save_account(const AccountProfile& profile);

} // namespace varnis
