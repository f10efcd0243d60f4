#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace varnis::headless {

// What the bridge's connections are doing: how many are served, and how many
// of those wait for a command's answer.
class ConnectionCount {
public:
    void started();
    void finished();
    void waiting();
    void answered();

    // Until no connection is served.
    void wait_idle();
    // Until every connection served waits for an answer, or `limit` passed.
    void wait_only_waiting(std::chrono::milliseconds limit);

private:
    void add(std::size_t& counter, bool up);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
};

} // namespace varnis::headless
