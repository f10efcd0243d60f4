/*
 * Sleeps in slices of at most 50 ms, checking the pause flag before each, until the deadline
 * passes or a pause is seen.
 */
#include "installer/pause_wait.h"

#include <algorithm>
#include <thread>

namespace varnis {

namespace {

constexpr std::chrono::steady_clock::duration kPauseCheck = std::chrono::milliseconds(50);

} // namespace

bool sleep_unless_paused(const InstallerState& installer,
                         std::chrono::steady_clock::duration wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!installer.paused.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return true;
        }
        // The last slice is trimmed to the time left, so the wait does not overrun `until`.
        std::this_thread::sleep_for(std::min(kPauseCheck, until - now));
    }
    return false;
}

} // namespace varnis
