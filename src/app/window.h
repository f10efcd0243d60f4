#pragma once

namespace varnis {

// The calling web view's window, as far as commands act on it.
class Window {
public:
    virtual ~Window() = default;
    virtual void minimize() = 0;
    // Closing the only window ends the launcher.
    virtual void close() = 0;
};

} // namespace varnis
