/*
 * Records each window command as a string in one list behind a mutex, and keeps maximised and
 * minimised flags for status. close records the request and then quits the main loop with status
 * 0. requests() copies the list under the same lock for the bridge server's GET /window handler,
 * which runs on a connection thread.
 */
#include "shell/headless/headless_window.h"

namespace varnis::headless {

void HeadlessWindow::record(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

void HeadlessWindow::minimize() {
    std::lock_guard lock(mutex_);
    minimized_ = true;
    requests_.push_back("minimize");
}

void HeadlessWindow::close() {
    record("close");
    loop_.quit(0);
}

void HeadlessWindow::maximize() {
    std::lock_guard lock(mutex_);
    maximized_ = true;
    requests_.push_back("maximize");
}

void HeadlessWindow::unmaximize() {
    std::lock_guard lock(mutex_);
    maximized_ = false;
    requests_.push_back("unmaximize");
}

Result<void> HeadlessWindow::start_dragging() {
    record("start_dragging");
    return {};
}

// Title and size are const, so they are read without the lock. The inner and outer rectangles are
// the same one, at the origin.
WindowStatus HeadlessWindow::status() const {
    WindowStatus status;
    status.title = title_;
    status.inner = {0, 0, width_, height_};
    status.outer = status.inner;
    std::lock_guard lock(mutex_);
    status.maximized = maximized_;
    status.minimized = minimized_;
    return status;
}

std::vector<std::string> HeadlessWindow::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace varnis::headless
