/*
 * Applies a window's configuration to a GTK window before it is shown. It sets the title, sizes,
 * limits, position, stacking, focus, maximized or fullscreen state, transparency and icon. Size
 * limits are sent as geometry hints only when some limit is set.
 */
#include "shell/desktop/window_setup.h"

#include <cstddef>
#include <string>

namespace varnis::desktop {

namespace {

void set_size_limits(GtkWindow* window, const WindowConfig& config) {
    GdkGeometry hints{};
    int mask = 0;
    // If only one side is limited, the other gets a bound that does not restrict it: 0 for a
    // minimum, G_MAXINT for a maximum. For example, max_width 800 alone gives a maximum of 800 by
    // G_MAXINT.
    if (config.min_width || config.min_height) {
        hints.min_width = config.min_width.value_or(0);
        hints.min_height = config.min_height.value_or(0);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        hints.max_width = config.max_width.value_or(G_MAXINT);
        hints.max_height = config.max_height.value_or(G_MAXINT);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
    }
}

void set_icon(GtkWindow* window, const WindowIconData& icon) {
    // The byte count must match width × height × 4 for 8-bit RGBA; otherwise no icon is set.
    if (icon.rgba.size() == std::size_t{icon.width} * icon.height * 4 && icon.width > 0) {
        // The pixbuf reads the rgba bytes in place, and with no destroy function it never frees
        // them. The row stride is width × 4.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_icon(window, pixbuf);
        // This drops only the local reference; the window holds its own.
        g_object_unref(pixbuf);
    }
}

} // namespace

void apply_window_config(GtkWidget* widget, const WindowConfig& config,
                         const WindowIconData& icon) {
    GtkWindow* window = GTK_WINDOW(widget);
    // Copies the title to get a NUL-terminated string for GTK.
    const std::string title(config.title);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    set_size_limits(window, config);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    // Centering takes precedence, and an explicit move happens only when both x and y are set.
    if (config.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (config.x && config.y) {
        gtk_window_move(window, *config.x, *config.y);
    }
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focusable);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    if (config.maximized) {
        gtk_window_maximize(window);
    }
    if (config.fullscreen) {
        gtk_window_fullscreen(window);
    }
    if (config.transparent) {
        // Transparent pixels need an alpha visual (and a compositor).
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, visual);
        }
        // With app_paintable set, GTK does not paint its own opaque background over the alpha
        // visual.
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    set_icon(window, icon);
}

} // namespace varnis::desktop
