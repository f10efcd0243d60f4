#pragma once

#include <cstdint>

namespace varnis {

// What the speed limit asks after a chunk: how long to sleep, and whether
// the transfers are held back (the speed shown is then the limit itself).
struct SpeedLimitStep {
    double sleep_seconds = 0;
    bool throttled = false;
    std::uint64_t limit_bps = 0;

    bool operator==(const SpeedLimitStep&) const = default;
};

// `received` bytes `elapsed_seconds` after the transfers began, against a
// limit of `limit_kbps` KiB/s (0: none). Above the limit the sleep is what
// brings the average down to it, at most 0.25 s; one of 0.002 s or less is
// not worth taking. Pure, so every case is a row of a table.
SpeedLimitStep speed_limit_step(std::uint64_t received, double elapsed_seconds,
                                std::uint64_t limit_kbps);

} // namespace varnis
