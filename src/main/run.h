#pragma once

#include <functional>

#include "app/command_dispatcher.h"
#include "shell/context/asset_table.h"

namespace varnis {

// The launcher: start-up stages 1 to 6, then the GTK main loop until the
// window closes, which ends the process with status 0. Never returns.
[[noreturn]] void run();

// `run` over a given front end, with extra commands registered after the
// launcher's own (a test build's probes; none in the launcher).
[[noreturn]] void run_launcher(AssetTable assets,
                               const std::function<void(CommandDispatcher&)>& extra_commands);

} // namespace varnis
