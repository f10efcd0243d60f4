#include "installer/retry_policy.h"

#include <algorithm>

namespace varnis {

namespace {

constexpr std::chrono::seconds kFirstUnreachedWait{1};
// 1 s doubled this often is 16 s, more than half the grace: the waits never
// need to grow further.
constexpr int kLongestDoubling = 4;

} // namespace

void RetryPolicy::reached() {
    reach_.reached();
    unreached_ = 0;
    unreached_since_.reset();
}

std::optional<RetryPolicy::Clock::duration> RetryPolicy::after_failure(Setback setback,
                                                                       Clock::time_point now) {
    if (setback == Setback::NoServer) {
        if (!unreached_since_) {
            unreached_since_ = now;
        }
        const auto away = now - std::min(*unreached_since_, reach_.unreachable(now));
        if (away >= grace_) {
            return std::nullopt;
        }
        const auto wait = kFirstUnreachedWait * (1 << std::min(unreached_, kLongestDoubling));
        ++unreached_;
        // The last attempt comes as the grace time runs out, not after it.
        return std::min<Clock::duration>(wait, grace_ - away);
    }
    reached();
    if (setback == Setback::Progressed) {
        misses_ = 0;
        return Clock::duration::zero();
    }
    ++misses_;
    if (misses_ >= kAttempts) {
        return std::nullopt;
    }
    return misses_ == 1 ? std::chrono::seconds(1) : std::chrono::seconds(2);
}

} // namespace varnis
