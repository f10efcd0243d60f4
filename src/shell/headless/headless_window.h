#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/bridge/shell_window.h"
#include "shell/headless/main_loop.h"

namespace varnis::headless {

// Records what commands ask of the window; closing ends the main loop with
// status 0, as closing the real window ends the launcher.
class HeadlessWindow final : public ShellWindow {
public:
    HeadlessWindow(MainLoop& loop, std::string label, std::string title, int width, int height)
        : loop_(loop), label_(std::move(label)), title_(std::move(title)), width_(width),
          height_(height) {}

    void minimize() override;
    void close() override;
    std::string_view label() const override { return label_; }
    void maximize() override;
    void unmaximize() override;
    Result<void> start_dragging() override;
    WindowStatus status() const override;

    std::vector<std::string> requests() const;

private:
    void record(std::string request);

    MainLoop& loop_;
    const std::string label_;
    const std::string title_;
    const int width_;
    const int height_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    bool maximized_ = false;
    bool minimized_ = false;
};

} // namespace varnis::headless
