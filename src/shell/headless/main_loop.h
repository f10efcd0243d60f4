#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace varnis::headless {

// The headless shell's stand-in for a window system's event loop: jobs posted
// from any thread run one at a time on the thread that calls `run`.
class MainLoop {
public:
    void post(std::function<void()> job);
    // Runs jobs until `quit`; returns the exit status passed to it.
    int run();
    void quit(int status);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool quitting_ = false;
    int status_ = 0;
};

} // namespace varnis::headless
