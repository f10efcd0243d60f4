#include "app/command_dispatcher.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/log.h"

namespace varnis {

namespace {

// Every body runs behind this one barrier: an exception a library throws
// (a JSON writer, the file system, an allocation) answers the call with an
// error instead of ending the process or leaving the call unanswered.
CommandReply run_body(const std::string& name, const CommandBody& body,
                      const nlohmann::json& payload, CommandEnv& env) {
    std::string reason;
    try {
        CommandArgs args(name, payload);
        return body(args, env);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown exception";
    }
    const std::string text = fmt::format("Command {} failed: {}", name, reason);
    log_error(text);
    return fail(text);
}

} // namespace

std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

void CommandDispatcher::add(std::string name, CommandMode mode, CommandBody body) {
    commands_.insert_or_assign(std::move(name), Entry{mode, std::move(body)});
}

bool CommandDispatcher::handles(std::string_view name) const {
    return commands_.contains(std::string(name));
}

std::vector<std::string> CommandDispatcher::names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& [name, entry] : commands_) {
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool CommandDispatcher::dispatch(CommandCall call) {
    const auto it = commands_.find(call.name);
    if (it == commands_.end()) {
        return false;
    }
    const Entry& entry = it->second;
    if (entry.mode == CommandMode::Sync) {
        CommandEnv env{shared_, call.window.get()};
        call.resolve(run_body(call.name, entry.body, call.payload, env));
        return true;
    }
    runtime_.spawn_detached([&shared = shared_, body = entry.body, call = std::move(call)] {
        CommandEnv env{shared, call.window.get()};
        call.resolve(run_body(call.name, body, call.payload, env));
    });
    return true;
}

void register_all_commands(CommandDispatcher& dispatcher) {
    register_core_commands(dispatcher);
    register_settings_commands(dispatcher);
    register_update_commands(dispatcher);
    register_content_commands(dispatcher);
    register_account_commands(dispatcher);
    register_installer_commands(dispatcher);
    register_launch_commands(dispatcher);
}

} // namespace varnis
