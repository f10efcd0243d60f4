/*
 * Works out the average rate since the transfers began and, above the limit, the sleep that would
 * bring that average back down to it. KiB/s is turned into bytes per second, saturating at the
 * uint64 maximum.
 */
#include "installer/speed_limit.h"

#include <algorithm>
#include <limits>

namespace varnis {

namespace {

constexpr double kLeastElapsed = 0.05;
constexpr double kLongestWait = 0.25;
constexpr double kShortestWait = 0.002;
constexpr std::uint64_t kBytesPerKib = 1024;

std::uint64_t to_speed(double bytes_per_second) {
    // The negated comparison sends NaN, as well as values at or above the uint64 maximum, to that
    // maximum.
    if (!(bytes_per_second < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(bytes_per_second);
}

} // namespace

SpeedLimitStep speed_limit_step(std::uint64_t received, double elapsed_seconds,
                                std::uint64_t limit_kbps) {
    if (limit_kbps == 0) {
        return {};
    }
    const std::uint64_t limit =
        limit_kbps > std::numeric_limits<std::uint64_t>::max() / kBytesPerKib
            ? std::numeric_limits<std::uint64_t>::max()
            : limit_kbps * kBytesPerKib;
    // Elapsed time is floored at 0.05 s, so the first chunks do not give an absurd rate.
    const double elapsed = std::max(kLeastElapsed, elapsed_seconds);
    const std::uint64_t measured = to_speed(static_cast<double>(received) / elapsed);
    if (measured <= limit) {
        return {.limit_bps = limit};
    }
    // For example, a limit of 100 KiB/s is 102400 B/s. With 204800 B received at 1.5 s, the
    // measured rate of 136533 B/s is over the limit. The wait is then 2.0 - 1.5 = 0.5 s, clamped
    // to 0.25 s.
    const double wait = std::clamp(
        static_cast<double>(received) / static_cast<double>(limit) - elapsed, 0.0, kLongestWait);
    return {
        .sleep_seconds = wait > kShortestWait ? wait : 0.0, .throttled = true, .limit_bps = limit};
}

} // namespace varnis
