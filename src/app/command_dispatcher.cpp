#include "app/command_dispatcher.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/heap_arenas.h"
#include "core/log.h"

namespace varnis {

namespace {

// Every step runs behind this one barrier: an exception a library throws
// (a JSON writer, the file system, an allocation) answers the call with an
// error instead of ending the process or leaving the call unanswered.
template <typename Step> auto guarded(const std::string& name, Step&& step) -> decltype(step()) {
    std::string reason;
    try {
        return step();
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown exception";
    }
    const std::string text = fmt::format("Command {} failed: {}", name, reason);
    log_error(text);
    return fail(text);
}

CommandReply run_body(const std::string& name, const CommandBody& body,
                      const nlohmann::json& payload, CommandEnv& env) {
    return guarded(name, [&] {
        CommandArgs args(name, payload);
        return body(args, env);
    });
}

} // namespace

std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

void CommandDispatcher::add(std::string name, CommandMode mode, CommandBody body) {
    commands_.insert_or_assign(std::move(name), Entry{mode, std::move(body)});
}

void CommandDispatcher::add_staged(std::string name, StagedBody body) {
    commands_.insert_or_assign(std::move(name),
                               Entry{CommandMode::Async, nullptr, std::move(body)});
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
    if (entry.staged) {
        dispatch_staged(entry.staged, std::move(call));
        return true;
    }
    if (entry.mode == CommandMode::Sync) {
        CommandEnv env{shared_, call.window.get()};
        call.resolve(run_body(call.name, entry.body, call.payload, env));
        return true;
    }
    runtime_.spawn_detached([&shared = shared_, body = entry.body, call = std::move(call)] {
        CommandEnv env{shared, call.window.get()};
        call.resolve(run_body(call.name, body, call.payload, env));
        // Network commands read whole documents, some of them large.
        return_free_heap_pages();
    });
    return true;
}

void CommandDispatcher::dispatch_staged(const StagedBody& staged, CommandCall call) {
    CommandEnv env{shared_, call.window.get()};
    auto task = guarded(call.name, [&]() -> Result<CommandTask> {
        CommandArgs args(call.name, call.payload);
        return staged(args, env);
    });
    if (!task) {
        call.resolve(std::unexpected(std::move(task).error()));
        return;
    }
    runtime_.spawn_detached(
        [&shared = shared_, task = std::move(*task), call = std::move(call)]() mutable {
            CommandEnv env{shared, call.window.get()};
            CommandReply reply = guarded(call.name, [&] { return task(env); });
            // What the task holds (a lease on the install folder) goes before
            // the answer, on every path: a call made right after the answer
            // must find it free.
            task = nullptr;
            call.resolve(std::move(reply));
        });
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
