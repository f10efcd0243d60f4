#pragma once

#include <string>
#include <string_view>

#include "app/window.h"
#include "core/error_message.h"

namespace varnis {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowStatus {
    bool maximized = false;
    bool minimized = false;
    bool focused = false;
    bool visible = true;
    bool decorated = false;
    bool resizable = true;
    bool fullscreen = false;
    bool always_on_top = false;
    std::string title;
    WindowGeometry inner;
    WindowGeometry outer;
    double scale_factor = 1.0;
};

// The shell's window as its built-in commands reach it: the operations of
// the page's window buttons and drag surfaces, and what it reports about
// itself. Built-in commands call it on the main thread; `minimize` and
// `close` may also come from a command task.
class ShellWindow : public Window {
public:
    virtual std::string_view label() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    // Moves the window with the pointer from the press that is under way.
    virtual Result<void> start_dragging() = 0;
    virtual WindowStatus status() const = 0;
};

} // namespace varnis
