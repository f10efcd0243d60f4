/*
 * Keeps one shared outage start in an atomic, where the largest rep value means "reached".
 */
#include "installer/server_reach.h"

namespace varnis {

void ServerReach::reached() {
    away_since_.store(kReached, std::memory_order_relaxed);
}

ServerReach::Clock::time_point ServerReach::unreachable(Clock::time_point now) {
    Clock::rep since = kReached;
    // Only the first unreachable call after reached() stores its own time; a later call gets the
    // stored start back through `since`.
    if (away_since_.compare_exchange_strong(since, now.time_since_epoch().count(),
                                            std::memory_order_relaxed)) {
        return now;
    }
    return Clock::time_point(Clock::duration(since));
}

} // namespace varnis
