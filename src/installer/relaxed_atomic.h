#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>

#include "core/saturating.h"

namespace varnis {

// A flag or counter that readers sample on its own: no ordering against other
// fields is promised or needed, so every access is relaxed.
template <typename T> class RelaxedAtomic {
public:
    RelaxedAtomic() = default;
    explicit RelaxedAtomic(T value) : value_(value) {}

    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

    // Adds atomically, never past the largest value, and returns the value
    // after the addition.
    T add(T amount) requires std::unsigned_integral<T> {
        T current = value_.load(std::memory_order_relaxed);
        while (!value_.compare_exchange_weak(current, saturating_add(current, amount),
                                             std::memory_order_relaxed)) {
        }
        return saturating_add(current, amount);
    }

    // Subtracts atomically, never below zero.
    void subtract_saturating(T amount) requires std::unsigned_integral<T> {
        T current = value_.load(std::memory_order_relaxed);
        while (!value_.compare_exchange_weak(current, current - std::min(current, amount),
                                             std::memory_order_relaxed)) {
        }
    }

private:
    std::atomic<T> value_{};
};

} // namespace varnis
