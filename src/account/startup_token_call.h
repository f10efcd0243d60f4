#pragma once

#include <functional>

namespace varnis {

// Start-up's one call to the token store (the look-up for a stored profile,
// or the store for a new placeholder) runs on a thread of its own: a locked
// keyring that prompts, or no Secret Service at all, must not hold up the
// window. Sign-in and sign-out wait for it first, so their own calls to the
// store still come after it.
void start_startup_token_call(std::function<void()> call);

// Returns once no start-up call is running.
void wait_for_startup_token_call();

} // namespace varnis
