#pragma once

#include <mutex>
#include <utility>

namespace varnis {

// A value behind its own mutex. Readers copy it out and writers replace it, so
// a lock is never held longer than the copy; `with_lock` is for the few
// callers that must keep it across a step.
template <typename T> class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T copy() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void replace(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    template <typename F> decltype(auto) with_lock(F&& body) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(body)(value_);
    }

    template <typename F> decltype(auto) with_lock(F&& body) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(body)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

} // namespace varnis
