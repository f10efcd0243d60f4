#pragma once

#include "core/error_message.h"
#include "shell/bridge/page_call_router.h"
#include "shell/context/application_context.h"

namespace varnis::desktop {

// The desktop shell on WebKitGTK: opens the context's window "main" with its
// web view on the embedded start page (served from the asset table through
// the "varnis" URI scheme, origin varnis://localhost), installs the page
// bridge and runs the GTK main loop on the calling thread until the window
// closes. Fails, before any window is shown, when the shell cannot be built.
Result<void> run_webview_shell(const ApplicationContext& context, PageCallRouter& router);

} // namespace varnis::desktop
