#include <filesystem>
#include <system_error>

#include "app/command_dispatcher.h"
#include "app/open_path.h"
#include "core/log.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

CommandReply log_event(CommandArgs& args, CommandEnv&) {
    const auto level = args.text("level");
    const auto message = args.text("message");
    if (args.error()) {
        return std::unexpected(*args.error());
    }
    append_log(level, message);
    return nullptr;
}

CommandReply open_logs_folder(CommandArgs&, CommandEnv&) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
        cwd = ".";
    }
    if (auto opened = open_path_in_os(cwd / "logs"); !opened) {
        return std::unexpected(opened.error());
    }
    return nullptr;
}

} // namespace

void register_core_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("log_event", CommandMode::Sync, log_event);
    dispatcher.add("open_logs_folder", CommandMode::Sync, open_logs_folder);
}

} // namespace varnis
