#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/startup_token_call.h"
#include "app/app_shared_state.h"
#include "app/command_dispatcher.h"
#include "core/task_runtime.h"
#include "support/sandbox.h"

namespace varnis::test {

// The shared state as start-up makes it, once start-up's token-store call
// has returned: the tests change the environment (setenv), which must not
// race that thread reading it.
inline std::unique_ptr<AppSharedState> settled_app_shared_state() {
    auto shared = create_app_shared_state();
    wait_for_startup_token_call();
    return shared;
}

// A dispatcher with every command over a shared state built in a sandbox.
class DispatchTest : public SandboxTest {
protected:
    DispatchTest() : shared_(settled_app_shared_state()), dispatcher_(*shared_, runtime_) {
        register_all_commands(dispatcher_);
    }

    // The reply, or the error text; "unhandled" when no command has the name.
    struct Outcome {
        std::optional<nlohmann::ordered_json> ok;
        std::string error;
    };

    Outcome call(const std::string& name, const nlohmann::json& payload = nlohmann::json::object(),
                 std::shared_ptr<Window> window = nullptr) {
        std::promise<CommandReply> reply;
        auto answered = reply.get_future();
        CommandCall command;
        command.name = name;
        command.payload = payload;
        command.window = std::move(window);
        command.resolve = [&reply](CommandReply value) { reply.set_value(std::move(value)); };
        if (!dispatcher_.dispatch(std::move(command))) {
            return {std::nullopt, command_not_found_text(name)};
        }
        auto result = answered.get();
        if (!result) {
            return {std::nullopt, result.error().text};
        }
        return {result->to_json(), ""};
    }

    TaskRuntime runtime_;
    std::unique_ptr<AppSharedState> shared_;
    CommandDispatcher dispatcher_;
};

} // namespace varnis::test
