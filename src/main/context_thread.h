#pragma once

#include <string>
#include <variant>

#include "shell/context/application_context.h"

namespace varnis {

struct ContextThreadFailed {
    std::string reason; // the operating system's
};
struct ContextBuildFailed {
    std::string reason;
};

using ContextOutcome = std::variant<ApplicationContext, ContextThreadFailed, ContextBuildFailed>;

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Start-up stage 5: builds the application context on a thread of its own
// with an 8 MiB stack and waits for it.
ContextOutcome build_context_on_thread(AssetTable assets);

} // namespace varnis
