#include "app/command_dispatcher.h"
#include "cdn/launcher_update.h"

namespace varnis {

namespace {

// Reads no shared state: offline mode does not stop the check.
CommandReply check_launcher_update_command(CommandArgs& args, CommandEnv&) {
    const auto cdn_url = args.optional_text("cdnUrl");
    if (args.error()) {
        return std::unexpected(*args.error());
    }
    auto info = check_launcher_update(cdn_url);
    if (!info) {
        return std::unexpected(info.error());
    }
    return to_json(*info);
}

} // namespace

void register_update_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("check_launcher_update", CommandMode::Async, check_launcher_update_command);
}

} // namespace varnis
