/*
 * Keeps window requests in a list under a mutex, because commands record them while the bridge
 * reads copies from another thread.
 */
#include "headless/headless_window.h"

namespace varnis::headless {

void HeadlessWindow::record(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

void HeadlessWindow::minimize() {
    record("minimize");
}

void HeadlessWindow::close() {
    record("close");
    loop_.quit(0);
}

std::vector<std::string> HeadlessWindow::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace varnis::headless
