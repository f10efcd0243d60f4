#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "installer/relaxed_atomic.h"

namespace varnis {

// What the transfers of one synchronisation share: when they began, the bytes
// they have received since (the speed limit goes by these, not by bytes that
// were present before), and the arrivals of the last second, which the speed
// shown follows: it falls to 0 within a second of the last byte.
class TransferMeter {
public:
    using Clock = std::chrono::steady_clock;

    TransferMeter() : TransferMeter(Clock::now()) {}
    explicit TransferMeter(Clock::time_point start) : start_(start) {}

    Clock::time_point start() const { return start_; }
    double seconds_since_start(Clock::time_point now) const;

    // Counts `bytes` that arrived at `now`; returns the bytes received so far.
    std::uint64_t arrived(std::uint64_t bytes, Clock::time_point now);
    std::uint64_t received() const { return received_.load(); }

    // Bytes per second over the last second (over the time since the start
    // while that is shorter, at least 0.05 s).
    std::uint64_t recent_speed(Clock::time_point now) const;

private:
    static constexpr int kSlots = 10;
    static constexpr auto kSlot = std::chrono::milliseconds(100);

    std::int64_t slot_of(Clock::time_point now) const;

    const Clock::time_point start_;
    RelaxedAtomic<std::uint64_t> received_;
    mutable std::mutex slots_mutex_;
    std::array<std::uint64_t, kSlots> slot_bytes_{};
    std::array<std::int64_t, kSlots> slot_index_{};
};

} // namespace varnis
