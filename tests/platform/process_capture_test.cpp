/*
 * Runs /bin/sh scripts through run_process_capture and checks what comes back. The tests cover
 * input fed while output is collected, the exit status, a new session, death by signal, failure to
 * start, the timeout, and refusal of any text holding a NUL. Each test builds its request with
 * shell(), then reads either the result's fields or the error's text.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/process_spawn.h"

namespace varnis::platform {
namespace {

using namespace std::chrono_literals;

// Wraps a script as `/bin/sh -c script` and leaves every other request field at its default.
SpawnRequest shell(std::string script) {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", std::move(script)};
    return request;
}

TEST(ProcessCapture, InputReachesTheChildAndOutputComesBack) {
    // Larger than a pipe buffer both ways, so writing and reading must overlap.
    const std::string input(1 << 20, 'x');
    // cat sends the whole megabyte back, so standard output must equal the input byte for byte.
    // The line written to stderr must not appear in standard_output, and the script's 7 must come
    // back as exit_status.
    const auto run = run_process_capture(shell("cat; echo done >&2; exit 7"), input, 10s);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(run->exit_status, 7);
    EXPECT_EQ(run->standard_output, input);
}

TEST(ProcessCapture, ChildThatIgnoresItsInputDoesNotStopTheCaller) {
    const std::string input(1 << 20, 'x');
    // The child closes its standard input before reading any of the megabyte, so the caller's
    // writes fail. The call must still return the child's output and its status 0, not block or
    // report an error.
    const auto run = run_process_capture(shell("exec 0<&-; printf ok"), input, 10s);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(run->exit_status, 0);
    EXPECT_EQ(run->standard_output, "ok");
}

TEST(ProcessCapture, NewSessionLeavesTheChildWithoutATerminal) {
    // Field 6 of /proc/<pid>/stat is the session; a session leader without a
    // controlling terminal has its own pid there.
    const char* script = "read pid comm state ppid pgrp sid rest < /proc/$$/stat; "
                         "[ \"$sid\" = \"$$\" ] && echo leader || echo member";
    auto request = shell(script);
    request.new_session = true;
    auto run = run_process_capture(request, {}, 10s);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(run->standard_output, "leader\n");

    // Without new_session the shell stays in the test runner's session, so its sid differs from
    // its pid.
    run = run_process_capture(shell(script), {}, 10s);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(run->standard_output, "member\n");
}

TEST(ProcessCapture, SignalIsNoExitStatus) {
    // The shell kills itself, so it has no exit code; the result holds -1 for a death by signal.
    const auto run = run_process_capture(shell("kill -KILL $$"), {}, 10s);
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(run->exit_status, -1);
}

TEST(ProcessCapture, FailsWhenTheProgramIsMissingOrOutlivesItsTimeout) {
    SpawnRequest missing;
    missing.program = "/nonexistent/tool";
    // A program that cannot start yields the OS's ENOENT text, whatever input was supplied.
    const auto not_started = run_process_capture(missing, "secret", 10s);
    ASSERT_FALSE(not_started.has_value());
    EXPECT_EQ(not_started.error().text, "No such file or directory (os error 2)");

    // exec makes the sleep the spawned process itself, and 100ms is far below its 60 seconds, so
    // only the timeout can end the wait.
    const auto hung = run_process_capture(shell("exec sleep 60"), {}, 100ms);
    ASSERT_FALSE(hung.has_value());
    EXPECT_EQ(hung.error().text, "timed out");
}

// The child would see the text only up to the NUL.
TEST(ProcessCapture, ATextHoldingANulIsRefusedNotCut) {
    using namespace std::string_literals;
    // The unary plus turns each captureless lambda into a plain function pointer, so the four can
    // share one initializer list. Each puts a text with an embedded NUL into a different request
    // field: program, last argument, working directory or environment value.
    for (auto cut : {+[](SpawnRequest& r) { r.program += "\0x"s; },
                     +[](SpawnRequest& r) { r.arguments.back() += "\0x"s; },
                     +[](SpawnRequest& r) { r.working_directory = "/tmp\0x"s; },
                     +[](SpawnRequest& r) { r.extra_environment.emplace_back("A", "b\0c"s); }}) {
        auto request = shell("echo ran");
        cut(request);
        const auto refused = run_process_capture(request, {}, 10s);
        ASSERT_FALSE(refused.has_value());
        // The EINVAL text means the request is refused outright; "ran" is never expected because
        // no run is returned.
        EXPECT_EQ(refused.error().text, "Invalid argument (os error 22)");
    }
}

} // namespace
} // namespace varnis::platform
