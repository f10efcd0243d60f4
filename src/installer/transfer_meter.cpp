#include "installer/transfer_meter.h"

#include <algorithm>
#include <limits>

namespace varnis {

namespace {

constexpr double kLeastElapsed = 0.05;
constexpr double kWindowSeconds = 1.0;

constexpr int kByteBits = 40;
constexpr std::uint64_t kByteMask = (std::uint64_t{1} << kByteBits) - 1;
constexpr std::uint64_t kTagMask = (std::uint64_t{1} << (64 - kByteBits)) - 1;

std::uint64_t tag_of(std::int64_t slot) {
    return static_cast<std::uint64_t>(slot) & kTagMask;
}

std::uint64_t packed(std::uint64_t tag, std::uint64_t bytes) {
    return tag << kByteBits | std::min(bytes, kByteMask);
}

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
    const std::uint64_t tag = tag_of(slot);
    auto& word = slots_[static_cast<std::size_t>(slot % kSlots)];
    std::uint64_t seen = word.load(std::memory_order_relaxed);
    // A slot still holding an older time starts again from these bytes.
    while (!word.compare_exchange_weak(
        seen,
        packed(tag, (seen >> kByteBits == tag ? seen & kByteMask : 0) + std::min(bytes, kByteMask)),
        std::memory_order_relaxed)) {
    }
    return received_.add(bytes);
}

std::uint64_t TransferMeter::recent_speed(Clock::time_point now) const {
    const std::int64_t slot = slot_of(now);
    std::uint64_t bytes = 0;
    for (const auto& word : slots_) {
        const std::uint64_t seen = word.load(std::memory_order_relaxed);
        // How many slots back this one's time is; a slot of a later time (a
        // clock read before another thread's) is not in the window either.
        const std::uint64_t back = (tag_of(slot) - (seen >> kByteBits)) & kTagMask;
        if (back < static_cast<std::uint64_t>(kSlots)) {
            bytes = saturating_add(bytes, seen & kByteMask);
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
