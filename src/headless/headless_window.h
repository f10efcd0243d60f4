#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "headless/main_loop.h"
#include "platform/window.h"

namespace varnis::headless {

// Records what commands ask of the window; closing ends the main loop with
// status 0, as closing the real window ends the launcher.
class HeadlessWindow final : public platform::Window {
public:
    explicit HeadlessWindow(MainLoop& loop) : loop_(loop) {}

    void minimize() override;
    void close() override;

    std::vector<std::string> requests() const;

private:
    void record(std::string request);

    MainLoop& loop_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace varnis::headless
