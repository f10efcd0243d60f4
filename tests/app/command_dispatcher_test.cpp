/*
 * Drives the command dispatcher through the sandboxed fixture, whose `call` blocks on a promise
 * until the dispatcher resolves the command. The tests cover exact name lookup, argument decoding
 * errors, the sync, async and staged modes, and how exceptions are turned into answers and log
 * lines. Probe commands added with `add` or `add_staged` record the thread they ran on in atomics,
 * so a test can tell the caller's thread from a task's. Argument errors are also checked against
 * the stored settings, which shows that decoding rejects a payload before any body runs.
 */
#include "app/command_dispatcher.h"

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

using Json = nlohmann::json;

class CommandDispatcherTest : public test::DispatchTest {};

// Every required argument of save_launcher_settings with a valid value. The optional
// backgroundAnimation is left out. Each error case patches one or two keys, so only the patched
// keys can fail.
Json valid_save() {
    return Json{{"lang", "en"},       {"speedLimitKbps", 0},   {"onLaunchBehavior", "keep"},
                {"autostart", false}, {"extraLaunchArgs", ""}, {"offlineMode", false}};
}

// The name must match exactly: neither a change of case nor a trailing space finds the command.
// The not-found text repeats the name as given, which is why the second expectation has two spaces
// before "not".
TEST_F(CommandDispatcherTest, NamesMatchExactly) {
    EXPECT_EQ(call("Get_Launcher_Settings").error, "Command Get_Launcher_Settings not found");
    EXPECT_EQ(call("get_launcher_settings ").error, "Command get_launcher_settings  not found");
    EXPECT_TRUE(call("get_launcher_settings").ok);
}

struct ArgCase {
    const char* name;
    Json patch; // merged into a valid payload; null removes the key
    std::string error;
};

class ArgumentErrorTest : public test::DispatchTest,
                          public ::testing::WithParamInterface<ArgCase> {};

// The settings are copied before the call and compared after it, so a rejected payload must leave
// them unchanged, meaning the body never ran.
TEST_P(ArgumentErrorTest, RejectsBeforeTheBodyRuns) {
    const auto before = shared_->settings.copy();
    Json payload = valid_save();
    // Under merge_patch a null value deletes the key, so the "missing" case removes lang and
    // expects a missing-key error rather than a null type error.
    payload.merge_patch(GetParam().patch);
    const auto outcome = call("save_launcher_settings", payload);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, GetParam().error);
    EXPECT_EQ(shared_->settings.copy(), before);
}

const std::string kPrefix = "invalid args `";

// Two number cases differ: -1 is an integer and gets "invalid value" because a u64 cannot hold it,
// while 1.5 gets "invalid type". Each case's name becomes its test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrorTest,
    ::testing::Values(
        ArgCase{"missing", Json{{"lang", nullptr}},
                "invalid args `lang` for command `save_launcher_settings`: command "
                "save_launcher_settings missing required key lang"},
        ArgCase{"bool_as_string", Json{{"autostart", "true"}},
                "invalid args `autostart` for command `save_launcher_settings`: invalid type: "
                "string \"true\", expected a boolean"},
        ArgCase{"negative", Json{{"speedLimitKbps", -1}},
                "invalid args `speedLimitKbps` for command `save_launcher_settings`: invalid "
                "value: integer `-1`, expected u64"},
        ArgCase{"fraction", Json{{"speedLimitKbps", 1.5}},
                "invalid args `speedLimitKbps` for command `save_launcher_settings`: invalid "
                "type: floating point `1.5`, expected u64"},
        ArgCase{"text_as_number", Json{{"onLaunchBehavior", 3}},
                "invalid args `onLaunchBehavior` for command `save_launcher_settings`: invalid "
                "type: integer `3`, expected a string"},
        // The first failing argument in declaration order is the one named.
        ArgCase{"first_failure_wins", Json{{"offlineMode", 1}, {"lang", true}},
                "invalid args `lang` for command `save_launcher_settings`: invalid type: "
                "boolean `true`, expected a string"},
        ArgCase{"optional_wrong_type", Json{{"backgroundAnimation", "yes"}},
                "invalid args `backgroundAnimation` for command `save_launcher_settings`: "
                "invalid type: string \"yes\", expected a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null optional argument decodes as absent, so the reply's background_animation is null. An
// unknown key with an array value does not fail decoding.
TEST_F(CommandDispatcherTest, NullOptionalIsAbsentAndExtraKeysAreIgnored) {
    Json payload = valid_save();
    payload["backgroundAnimation"] = nullptr;
    payload["somethingElse"] = {1, 2};
    const auto outcome = call("save_launcher_settings", payload);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE((*outcome.ok)["background_animation"].is_null());
}

// The probe body reads its own argument and checks the decoding error itself. The "7" case shows
// that such an error reaches the caller in the same format the dispatcher uses for its other
// argument errors. ran_on is atomic because the task thread writes it and this thread reads it.
TEST_F(CommandDispatcherTest, AsyncCommandsAnswerFromTheirTask) {
    std::atomic<std::thread::id> ran_on{};
    dispatcher_.add("probe_async", CommandMode::Async,
                    [&](CommandArgs& args, CommandEnv&) -> CommandReply {
                        const auto value = args.optional_u64("value");
                        if (args.error()) {
                            return std::unexpected(*args.error());
                        }
                        ran_on = std::this_thread::get_id();
                        return nlohmann::ordered_json(value.value_or(0));
                    });
    const auto outcome = call("probe_async", Json{{"value", 7}});
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(*outcome.ok, 7);
    EXPECT_NE(ran_on.load(), std::this_thread::get_id());
    EXPECT_EQ(call("probe_async", Json{{"value", "7"}}).error,
              "invalid args `value` for command `probe_async`: invalid type: string \"7\", "
              "expected u64");
}

// A staged command's first step has run when `dispatch` returns, on the
// caller's thread; its error answers at once and no task runs. The rest runs
// on a task, and a throw in either step answers with the error.
TEST_F(CommandDispatcherTest, StagedCommandsTakeTheirFirstStepInsideDispatch) {
    std::atomic<std::thread::id> first_on{};
    std::atomic<std::thread::id> rest_on{};
    std::atomic<int> tasks{0};
    dispatcher_.add_staged("probe_staged",
                           [&](CommandArgs& args, CommandEnv&) -> Result<CommandTask> {
                               const auto value = args.text("step");
                               // VARNIS_TRY returns the decoding error before first_on is set and
                               // before a task is built, so a bad step answers without running a
                               // task.
                               VARNIS_TRY(args.status());
                               first_on = std::this_thread::get_id();
                               if (value == "throw first") {
                                   throw std::runtime_error("first step gave up");
                               }
                               // value is captured by copy because the first step's locals are
                               // gone by the time the task runs. The atomics are captured by
                               // reference, which works because `call` blocks until the answer.
                               return CommandTask([&, value](CommandEnv&) -> CommandReply {
                                   ++tasks;
                                   rest_on = std::this_thread::get_id();
                                   if (value == "throw rest") {
                                       throw std::runtime_error("task gave up");
                                   }
                                   return nlohmann::ordered_json(value);
                               });
                           });
    const auto outcome = call("probe_staged", Json{{"step", "ok"}});
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(*outcome.ok, "ok");
    EXPECT_EQ(first_on.load(), std::this_thread::get_id());
    EXPECT_NE(rest_on.load(), std::this_thread::get_id());

    // Neither the wrong-typed step nor the first-step throw starts a task. The count is therefore
    // still 1 from the successful call, and it rises to 2 only when the task that throws runs.
    EXPECT_EQ(call("probe_staged", Json{{"step", 1}}).error,
              "invalid args `step` for command `probe_staged`: invalid type: integer `1`, "
              "expected a string");
    EXPECT_EQ(call("probe_staged", Json{{"step", "throw first"}}).error,
              "Command probe_staged failed: first step gave up");
    EXPECT_EQ(tasks.load(), 1);
    EXPECT_EQ(call("probe_staged", Json{{"step", "throw rest"}}).error,
              "Command probe_staged failed: task gave up");
    EXPECT_EQ(tasks.load(), 2);
}

// The token is owned only by the task's capture, and held watches it without owning it.
// held.expired() is therefore true only once the dispatcher has destroyed the task, and resolve
// reads it at the moment of the answer.
TEST_F(CommandDispatcherTest, WhatAStagedTaskHoldsIsGivenBackBeforeItAnswers) {
    // Stands for a lease on the install folder: a press right after the
    // answer must find it free, after a failure as after a success.
    std::weak_ptr<int> held;
    dispatcher_.add_staged("probe_holds",
                           [&](CommandArgs& args, CommandEnv&) -> Result<CommandTask> {
                               const auto fails = args.boolean("fails");
                               VARNIS_TRY(args.status());
                               auto token = std::make_shared<int>(0);
                               held = token;
                               return CommandTask([token, fails](CommandEnv&) -> CommandReply {
                                   if (fails) {
                                       return fail("gave up");
                                   }
                                   return nlohmann::ordered_json(true);
                               });
                           });
    for (const bool fails : {false, true}) {
        std::promise<bool> released_at_answer;
        CommandCall command;
        command.name = "probe_holds";
        command.payload = Json{{"fails", fails}};
        // resolve runs on whichever thread answers. The promise carries what it saw back to this
        // thread, and it is set once per dispatch.
        command.resolve = [&](CommandReply) { released_at_answer.set_value(held.expired()); };
        // dispatch returns false only for an unknown name. get() then blocks until resolve has
        // run, for both the failing and the succeeding case.
        ASSERT_TRUE(dispatcher_.dispatch(std::move(command)));
        EXPECT_TRUE(released_at_answer.get_future().get()) << fails;
    }
}

// Three kinds of throw are covered: a std::exception in a sync body, a JSON library exception in
// an async body, and a non-standard value, which gives "unknown exception". Only the two sync
// failures are checked in the log.
TEST_F(CommandDispatcherTest, AnExceptionInABodyAnswersAnErrorAndIsLogged) {
    dispatcher_.add("throws_sync", CommandMode::Sync,
                    [](CommandArgs&, CommandEnv&) -> CommandReply {
                        throw std::runtime_error("library gave up");
                    });
    dispatcher_.add("throws_async", CommandMode::Async,
                    [](CommandArgs&, CommandEnv&) -> CommandReply {
                        // What the JSON writer throws for a text that is not UTF-8.
                        return nlohmann::ordered_json(nlohmann::json("\xff").dump());
                    });
    dispatcher_.add("throws_other", CommandMode::Sync,
                    [](CommandArgs&, CommandEnv&) -> CommandReply { throw 42; });
    EXPECT_EQ(call("throws_sync").error, "Command throws_sync failed: library gave up");
    // rfind with position 0 tests for a prefix. Only the fixed start and the library's error id
    // are pinned; the library writes the rest of the message.
    EXPECT_EQ(call("throws_async")
                  .error.rfind("Command throws_async failed: "
                               "[json.exception.type_error.316] ",
                               0),
              0u);
    EXPECT_EQ(call("throws_other").error, "Command throws_other failed: unknown exception");
    const auto log = test::read_file("logs/launcher.log");
    EXPECT_THAT(log, HasSubstr("[ERROR] Command throws_sync failed: library gave up\n"));
    EXPECT_THAT(log, HasSubstr("[ERROR] Command throws_other failed: unknown exception\n"));
    // The dispatcher still serves.
    EXPECT_TRUE(call("get_launcher_settings").ok);
}

// The level is written as given, in lower case, unlike the dispatcher's own "[ERROR]" lines. The
// message still passes through redaction, which hides the value after "password=".
TEST_F(CommandDispatcherTest, LogEventWritesTheLevelUnchanged) {
    ASSERT_TRUE(call("log_event", Json{{"level", "trace"}, {"message", "password=abc ok"}}).ok);
    EXPECT_THAT(test::read_file("logs/launcher.log"),
                HasSubstr("[trace] password=[REDACTED] ok\n"));
}

} // namespace
} // namespace varnis
