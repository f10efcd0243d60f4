#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/command_dispatcher.h"
#include "shell/bridge/shell_window.h"
#include "shell/context/application_context.h"

namespace varnis {

// Runs a built-in command ("plugin:window|minimize", ...) that the permission
// authority has admitted, on the main thread. Window commands take the
// target window's label as `label`; a granted command this shell has no
// equivalent for fails with "Command {} is not supported by this shell".
CommandReply run_builtin_command(std::string_view key, const nlohmann::json& payload,
                                 ShellWindow& window, const ApplicationContext& context);

} // namespace varnis
