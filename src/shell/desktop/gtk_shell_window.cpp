/*
 * Adapts a GtkWindow to the bridge's ShellWindow. minimize and close go through
 * run_on_main_thread, while the GTK signal handlers feed in the last primary press, the
 * window-state flags and the window's destruction. status combines live GTK queries with the
 * cached state flags, and start_dragging uses up the remembered press.
 */
#include "shell/desktop/gtk_shell_window.h"

#include "shell/desktop/main_thread.h"

namespace varnis::desktop {

GtkShellWindow::GtkShellWindow(GtkWindow* window, std::string label)
    : window_(window), label_(std::move(label)) {}

void GtkShellWindow::minimize() {
    // The lambda checks window_ again when it runs, because a queued job can run after destroyed()
    // has cleared it.
    run_on_main_thread([this] {
        if (window_ != nullptr) {
            gtk_window_iconify(window_);
        }
    });
}

void GtkShellWindow::close() {
    run_on_main_thread([this] {
        if (window_ != nullptr) {
            gtk_window_close(window_);
        }
    });
}

void GtkShellWindow::maximize() {
    if (window_ != nullptr) {
        gtk_window_maximize(window_);
    }
}

void GtkShellWindow::unmaximize() {
    if (window_ != nullptr) {
        gtk_window_unmaximize(window_);
    }
}

Result<void> GtkShellWindow::start_dragging() {
    // The bridge has no event of its own: the drag starts from the press the
    // web view saw, which is used up by it.
    if (window_ == nullptr || !pressed_) {
        return fail("no pointer press to drag the window from");
    }
    // The press is used up here, so a second drag without a new press fails.
    pressed_ = false;
    gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), press_.x_root,
                               press_.y_root, press_.time);
    return {};
}

WindowStatus GtkShellWindow::status() const {
    WindowStatus status;
    if (window_ == nullptr) {
        status.visible = false;
        return status;
    }
    status.maximized = gtk_window_is_maximized(window_);
    // These flags come from state_, which the window-state handler caches; they read as unset
    // until the first window-state event arrives.
    status.minimized = (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
    status.fullscreen = (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    status.always_on_top = (state_ & GDK_WINDOW_STATE_ABOVE) != 0;
    status.focused = gtk_window_is_active(window_);
    status.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
    status.decorated = gtk_window_get_decorated(window_);
    status.resizable = gtk_window_get_resizable(window_);
    status.title = gtk_window_get_title(window_) != nullptr ? gtk_window_get_title(window_) : "";
    status.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    gtk_window_get_position(window_, &status.inner.x, &status.inner.y);
    gtk_window_get_size(window_, &status.inner.width, &status.inner.height);
    // The frame extents need a GdkWindow; before the widget is realized, outer is the same as
    // inner.
    status.outer = status.inner;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        status.outer = {frame.x, frame.y, frame.width, frame.height};
    }
    return status;
}

void GtkShellWindow::remember_press(const GdkEventButton& event) {
    pressed_ = true;
    // The root coordinates come as doubles and are truncated to whole pixels for the drag call.
    press_ = {event.button, static_cast<gint>(event.x_root), static_cast<gint>(event.y_root),
              event.time};
}

void GtkShellWindow::forget_press() {
    pressed_ = false;
}

void GtkShellWindow::window_state_changed(GdkWindowState state) {
    state_ = state;
}

void GtkShellWindow::destroyed() {
    window_ = nullptr;
}

} // namespace varnis::desktop
