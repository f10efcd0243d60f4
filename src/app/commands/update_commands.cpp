#include "app/command_dispatcher.h"
#include "cdn/launcher_update.h"

namespace varnis {

namespace {

// Reads no shared state: offline mode does not stop the check.
CommandReply check_launcher_update_command(CommandArgs& args, CommandEnv&) {
    const auto cdn_url = args.optional_text("cdnUrl");
    VARNIS_TRY(args.status());
    return to_json(VARNIS_TRY(check_launcher_update(cdn_url)));
}

} // namespace

void register_update_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("check_launcher_update", CommandMode::Async, check_launcher_update_command);
}

} // namespace varnis
