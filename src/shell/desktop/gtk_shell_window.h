#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "shell/bridge/shell_window.h"

namespace varnis::desktop {

// The window "main" on GTK 3. Its operations may be called from any thread
// and run on the main thread; once the window is gone they do nothing.
class GtkShellWindow final : public ShellWindow {
public:
    GtkShellWindow(GtkWindow* window, std::string label);

    void minimize() override;
    void close() override;
    std::string_view label() const override { return label_; }
    void maximize() override;
    void unmaximize() override;
    Result<void> start_dragging() override;
    WindowStatus status() const override;

    // Wiring from the shell's signal handlers, on the main thread.
    void remember_press(const GdkEventButton& event);
    void forget_press();
    void window_state_changed(GdkWindowState state);
    void destroyed();

private:
    struct Press {
        guint button = 0;
        gint x_root = 0;
        gint y_root = 0;
        guint32 time = 0;
    };

    GtkWindow* window_;
    const std::string label_;
    // Main-thread state.
    bool pressed_ = false;
    Press press_;
    GdkWindowState state_ = GdkWindowState(0);
};

} // namespace varnis::desktop
