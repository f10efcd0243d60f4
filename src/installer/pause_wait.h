#pragma once

#include <chrono>

#include "installer/installer_state.h"

namespace varnis {

// Sleeps for `wait` unless the user pauses meanwhile, looking at the pause
// flag at least every 50 ms, so no wait of a download outlasts a pause by
// more than that. False when it ended for a pause.
bool sleep_unless_paused(const InstallerState& installer, std::chrono::steady_clock::duration wait);

} // namespace varnis
