#pragma once

#include <atomic>
#include <chrono>
#include <limits>

namespace varnis {

// What the download workers of one synchronisation know of the content
// server's reach: since when none of their attempts has found it. A file
// that cannot reach the server looks here to learn how long the server has
// been away already, so once it has been away for the whole grace time a
// file met later fails at its first try instead of waiting all over again.
class ServerReach {
public:
    using Clock = std::chrono::steady_clock;

    // An attempt found the server: an outage, if any, is over.
    void reached();
    // An attempt found no server at `now`. The moment the outage began: the
    // earliest such attempt since the server was last reached.
    Clock::time_point unreachable(Clock::time_point now);

private:
    static constexpr Clock::rep kReached = std::numeric_limits<Clock::rep>::max();
    std::atomic<Clock::rep> away_since_{kReached};
};

} // namespace varnis
