#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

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
    // Each slot holds, in one word, which slot of time it counts (its number
    // modulo 2^24, 19 days of slots) and the bytes that arrived in it (up to
    // 2^40 in 0.1 s): the four transfers count and read every chunk without a
    // lock between them.
    std::array<std::atomic<std::uint64_t>, kSlots> slots_{};
};

} // namespace varnis
