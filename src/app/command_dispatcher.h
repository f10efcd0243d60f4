#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_shared_state.h"
#include "app/command_args.h"
#include "app/reply_value.h"
#include "app/window.h"
#include "core/error_message.h"
#include "core/task_runtime.h"

namespace varnis {

using CommandReply = Result<ReplyValue>;
using CommandResolver = std::function<void(CommandReply)>;

// One call from the page, as the shell's bridge delivers it.
struct CommandCall {
    std::string name;
    nlohmann::json payload = nlohmann::json::object();
    // The calling web view's window; shared so an asynchronous body may keep it.
    std::shared_ptr<Window> window;
    // Answers the call; invoked exactly once.
    CommandResolver resolve;
};

// What the shell injects into a body besides its payload arguments.
struct CommandEnv {
    AppSharedState& shared;
    Window* window;
};

enum class CommandMode { Sync, Async };

using CommandBody = std::function<CommandReply(CommandArgs&, CommandEnv&)>;

// The part of an asynchronous command that runs on its task.
using CommandTask = std::move_only_function<CommandReply(CommandEnv&)>;

// An asynchronous command whose first step must be done before the next call
// is dispatched (a synchronisation's arrival, which the next snapshot must
// already show): that step runs inside `dispatch`, in the order of the calls,
// and hands back the rest for the task; its error answers the call at once.
using StagedBody = std::function<Result<CommandTask>(CommandArgs&, CommandEnv&)>;

// "Command {} not found": the shell's answer to a name nobody handles.
std::string command_not_found_text(std::string_view name);

// Routes each call to its body by exact name. Synchronous bodies run inside
// `dispatch` on the caller's (main) thread; asynchronous ones on a detached
// task of the run time, which answers the call when the body ends.
class CommandDispatcher {
public:
    CommandDispatcher(AppSharedState& shared, TaskRuntime& runtime)
        : shared_(shared), runtime_(runtime) {}

    void add(std::string name, CommandMode mode, CommandBody body);
    void add_staged(std::string name, StagedBody body);

    // False when no command has the name; the call is then not answered and
    // the shell rejects it with `command_not_found_text`.
    bool dispatch(CommandCall call);

    bool handles(std::string_view name) const;

    // Every registered name, sorted.
    std::vector<std::string> names() const;

private:
    struct Entry {
        CommandMode mode;
        CommandBody body;
        StagedBody staged = nullptr;
    };

    void dispatch_staged(const StagedBody& staged, CommandCall call);

    AppSharedState& shared_;
    TaskRuntime& runtime_;
    std::unordered_map<std::string, Entry> commands_;
};

// Each module's commands, registered by the module that owns their bodies.
void register_core_commands(CommandDispatcher& dispatcher);
void register_account_commands(CommandDispatcher& dispatcher);
void register_settings_commands(CommandDispatcher& dispatcher);
void register_installer_commands(CommandDispatcher& dispatcher);
void register_update_commands(CommandDispatcher& dispatcher);
void register_content_commands(CommandDispatcher& dispatcher);
void register_launch_commands(CommandDispatcher& dispatcher);

// All commands of the launcher.
void register_all_commands(CommandDispatcher& dispatcher);

} // namespace varnis
