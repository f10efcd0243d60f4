#pragma once

#include <gtk/gtk.h>

#include "shell/context/app_config.h"

namespace varnis::desktop {

// Gives a new toplevel window what the configuration asks of it: title,
// size and its limits, position, stacking, focus and workspace hints,
// maximised or full-screen state, a transparent background and the icon.
// Before the window is shown. The icon's pixels are not copied: they
// outlive the window.
void apply_window_config(GtkWidget* window, const WindowConfig& config, const WindowIconData& icon);

} // namespace varnis::desktop
