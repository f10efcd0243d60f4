#pragma once

#include <memory>

#include "app/app_shared_state.h"

namespace varnis {

// Start-up stages 1 to 4, shared by the launcher and the headless shell:
// working directory, local content server, first log line, shared state.
std::unique_ptr<AppSharedState> run_startup_stages();

} // namespace varnis
