#include "installer/transfer_meter.h"

#include <algorithm>
#include <limits>

namespace varnis {

namespace {

constexpr double kLeastElapsed = 0.05;
constexpr double kWindowSeconds = 1.0;

} // namespace

double TransferMeter::seconds_since_start(Clock::time_point now) const {
    return std::chrono::duration<double>(now - start_).count();
}

std::int64_t TransferMeter::slot_of(Clock::time_point now) const {
    // Slot 0 is never a real one, so the zeroed table holds no arrivals.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start_) / kSlot + 1;
}

std::uint64_t TransferMeter::arrived(std::uint64_t bytes, Clock::time_point now) {
    const std::int64_t slot = slot_of(now);
    {
        std::lock_guard lock(slots_mutex_);
        const auto at = static_cast<std::size_t>(slot % kSlots);
        if (slot_index_[at] != slot) {
            slot_index_[at] = slot;
            slot_bytes_[at] = 0;
        }
        slot_bytes_[at] = saturating_add(slot_bytes_[at], bytes);
    }
    return received_.add(bytes);
}

std::uint64_t TransferMeter::recent_speed(Clock::time_point now) const {
    const std::int64_t slot = slot_of(now);
    std::uint64_t bytes = 0;
    {
        std::lock_guard lock(slots_mutex_);
        for (int at = 0; at < kSlots; ++at) {
            if (slot_index_[at] > slot - kSlots && slot_index_[at] <= slot) {
                bytes = saturating_add(bytes, slot_bytes_[at]);
            }
        }
    }
    // The slots summed: nine whole ones and the current one so far.
    const double since_start = seconds_since_start(now);
    const double slot_seconds = std::chrono::duration<double>(kSlot).count();
    const double into_current = since_start - slot_seconds * static_cast<double>(slot - 1);
    const double window =
        std::clamp(std::min(since_start, slot_seconds * (kSlots - 1) + into_current), kLeastElapsed,
                   kWindowSeconds);
    const double speed = static_cast<double>(bytes) / window;
    if (!(speed < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(speed);
}

} // namespace varnis
