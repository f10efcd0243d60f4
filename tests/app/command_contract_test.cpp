// The page's stand-in for the native side reads the launcher's command list
// (names, argument keys, types, optionality) from one JSON table; this test
// holds that table to the real dispatcher.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "installer/launch_state.h"

namespace varnis {
namespace {

using Json = nlohmann::json;

struct ContractArg {
    std::string name;
    std::string type; // "text", "boolean" or "u64"
    bool optional = false;
};

struct ContractCommand {
    std::string name;
    std::vector<ContractArg> args;
};

std::vector<ContractCommand> load_contract() {
    std::ifstream in(VARNIS_COMMAND_CONTRACT);
    std::stringstream text;
    text << in.rdbuf();
    const Json table = Json::parse(text.str());
    std::vector<ContractCommand> commands;
    for (const auto& entry : table.at("commands")) {
        ContractCommand command{entry.at("name").get<std::string>(), {}};
        for (const auto& arg : entry.at("args")) {
            command.args.push_back({arg.at("name").get<std::string>(),
                                    arg.at("type").get<std::string>(),
                                    arg.value("optional", false)});
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

// A value of the argument's type, and one of another type with the reason
// the dispatcher gives for it.
Json valid_value(const ContractArg& arg) {
    if (arg.type == "text") {
        return "x";
    }
    if (arg.type == "boolean") {
        return false;
    }
    return 1;
}

// What the dispatcher says a value of the argument's type should be.
std::string expected_kind(const ContractArg& arg) {
    if (arg.type == "text") {
        return "a string";
    }
    return arg.type == "boolean" ? "a boolean" : "u64";
}

struct WrongValue {
    Json value;
    std::string reason;
};

WrongValue wrong_value(const ContractArg& arg) {
    const std::string expected = expected_kind(arg);
    if (arg.type == "text") {
        return {7, "invalid type: integer `7`, expected " + expected};
    }
    return {"true", "invalid type: string \"true\", expected " + expected};
}

std::string arg_error(const ContractCommand& command, const ContractArg& arg,
                      std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", arg.name, command.name, reason);
}

// Valid values for the arguments before `index`, so decoding reaches it.
Json valid_prefix(const ContractCommand& command, std::size_t index) {
    Json payload = Json::object();
    for (std::size_t i = 0; i < index; ++i) {
        payload[command.args[i].name] = valid_value(command.args[i]);
    }
    return payload;
}

class CommandContractTest : public test::DispatchTest {
protected:
    const std::vector<ContractCommand> contract_ = load_contract();
};

TEST_F(CommandContractTest, TheTableNamesEveryCommandOfTheDispatcherOnce) {
    std::vector<std::string> names;
    names.reserve(contract_.size());
    for (const auto& command : contract_) {
        names.push_back(command.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, dispatcher_.names());
    EXPECT_EQ(names.size(), 21u);
}

// Decoding stops at the first argument that fails, before the body runs, so
// each argument is reached with valid values before it and found in its
// place with its key and type.
TEST_F(CommandContractTest, EachArgumentIsReadInItsPlaceWithItsType) {
    for (const auto& command : contract_) {
        for (std::size_t i = 0; i < command.args.size(); ++i) {
            const auto& arg = command.args[i];
            SCOPED_TRACE(command.name + " " + arg.name);
            Json payload = valid_prefix(command, i);
            const auto wrong = wrong_value(arg);
            payload[arg.name] = wrong.value;
            EXPECT_EQ(call(command.name, payload).error, arg_error(command, arg, wrong.reason));
        }
    }
}

TEST_F(CommandContractTest, ARequiredArgumentMissingOrNullIsRefused) {
    for (const auto& command : contract_) {
        for (std::size_t i = 0; i < command.args.size(); ++i) {
            const auto& arg = command.args[i];
            if (arg.optional) {
                continue;
            }
            SCOPED_TRACE(command.name + " " + arg.name);
            const Json missing = valid_prefix(command, i);
            EXPECT_EQ(call(command.name, missing).error,
                      arg_error(command, arg,
                                fmt::format("command {} missing required key {}", command.name,
                                            arg.name)));
            Json null = valid_prefix(command, i);
            null[arg.name] = nullptr;
            EXPECT_EQ(
                call(command.name, null).error,
                arg_error(command, arg, "invalid type: null, expected " + expected_kind(arg)));
        }
    }
}

// An optional argument left out or null lets decoding go on to the next one,
// whose wrong value then names it. (The last argument of a command has no
// next one to show this without running the body.)
TEST_F(CommandContractTest, AnOptionalArgumentMissingOrNullIsPassedOver) {
    for (const auto& command : contract_) {
        for (std::size_t i = 0; i + 1 < command.args.size(); ++i) {
            const auto& arg = command.args[i];
            if (!arg.optional) {
                continue;
            }
            const auto& next = command.args[i + 1];
            const auto wrong = wrong_value(next);
            for (const bool as_null : {false, true}) {
                SCOPED_TRACE(
                    fmt::format("{} {} {}", command.name, arg.name, as_null ? "null" : "missing"));
                Json payload = valid_prefix(command, i);
                if (as_null) {
                    payload[arg.name] = nullptr;
                }
                payload[next.name] = wrong.value;
                EXPECT_EQ(call(command.name, payload).error,
                          arg_error(command, next, wrong.reason));
            }
        }
    }
}

// The page's LAUNCH_STATES (ui/src/launch-states.js) is held to the same
// list by the front end's unit test.
TEST(LaunchStateContract, TheTableListsEveryStateAsASnapshotNamesIt) {
    std::ifstream in(VARNIS_COMMAND_CONTRACT);
    std::stringstream text;
    text << in.rdbuf();
    const Json table = Json::parse(text.str());
    std::vector<std::string> listed;
    for (const auto& state : table.at("launch_states")) {
        listed.push_back(state.get<std::string>());
    }
    // In declaration order; -Wswitch in launch_state_text catches a state
    // added without its text.
    std::vector<std::string> named;
    for (const LaunchState state :
         {LaunchState::Install, LaunchState::Update, LaunchState::Ready, LaunchState::Downloading,
          LaunchState::Verifying, LaunchState::Paused, LaunchState::Running, LaunchState::Error}) {
        named.emplace_back(launch_state_text(state));
    }
    EXPECT_EQ(listed, named);
}

} // namespace
} // namespace varnis
