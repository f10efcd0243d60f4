#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "installer/server_reach.h"

namespace varnis {

// How a failed attempt that may be retried went, as far as the retries go.
enum class Setback {
    // It reached the server and moved the partial file forward too little.
    Missed,
    // It moved the partial file forward by RetryPolicy::kProgressBytes or
    // more.
    Progressed,
    // It found no server: no connection, or one that closed before any
    // answer.
    NoServer,
};

// How long the server may stay out of reach before a file gives up on it:
// the time the stall rule gives a silent server.
inline constexpr std::chrono::milliseconds kUnreachableGrace = std::chrono::seconds(30);

// The attempts at one file. An attempt that moved the partial file forward
// by at least 64 KiB leaves the count as it was, so a link that drops every
// so often still finishes; three in a row without that end the download,
// the second and third after a wait of 1 s and 2 s.
//
// An attempt that finds no server uses up none of the three either: a server
// restarting, or a link down for a few seconds, would otherwise fail every
// file tried meanwhile, and the 3 s of the two waits are soon spent. The
// file waits instead, 1 s, then 2, 4, 8 s and so on, until the server has
// been away for the grace time (counted from the first attempt, of this file
// or of any other of the synchronisation, that found no server since one
// last found it); an attempt that then finds no server ends the download.
class RetryPolicy {
public:
    using Clock = ServerReach::Clock;
    static constexpr int kAttempts = 3;
    static constexpr std::uint64_t kProgressBytes = 64UL * 1024;

    explicit RetryPolicy(ServerReach& reach, std::chrono::milliseconds grace = kUnreachableGrace)
        : reach_(reach), grace_(grace) {}

    // The number of the next attempt, 1 to 3.
    int attempt() const { return misses_ + 1; }
    // After an attempt that found the server, whatever its end.
    void reached();
    // After an attempt that is to be retried and ended at `now`: the wait
    // before the next one, or nullopt when none is left.
    std::optional<Clock::duration> after_failure(Setback setback, Clock::time_point now);

private:
    ServerReach& reach_;
    const std::chrono::milliseconds grace_;
    int misses_ = 0;
    // This file's attempts in a row that found no server, and when the first
    // of them ended.
    int unreached_ = 0;
    std::optional<Clock::time_point> unreached_since_;
};

} // namespace varnis
