#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_message.h"

namespace varnis::platform {

struct SpawnRequest {
    // A bare name is found by `find_program` (never in a folder another
    // user could fill) and started from the file it checked, every link
    // followed, with a PATH that holds only the folders that search takes
    // (`search_path`); a name with a slash is used as given. argv[0] is this
    // text.
    std::string program;
    std::vector<std::string> arguments; // argv[1..], never through a shell
    std::optional<std::filesystem::path> working_directory;
    // Extra environment variables set on top of the launcher's own.
    std::vector<std::pair<std::string, std::string>> extra_environment;
    // Starts the child in a session of its own, without a controlling
    // terminal, so a tool that would prompt on the terminal reads its
    // standard input instead.
    bool new_session = false;
};

struct CapturedRun {
    // The exit status, or -1 when a signal ended the child.
    int exit_status = -1;
    std::string standard_output;
};

// Starts a child process that inherits the launcher's standard streams. The
// error is the operating system's text, "No such file or directory (os error 2)";
// a program, argument, folder or variable holding a NUL, which would reach
// the child cut short, is refused as "Invalid argument (os error 22)".
Result<pid_t> spawn_process(const SpawnRequest& request);

// A path as a child's argument: a relative path that begins with "-" gets
// "./" in front so the tool cannot read it as an option.
std::string path_argument(const std::filesystem::path& path);

// Starts a child and reaps it in the background so that it never lingers as a
// zombie; the launcher does not look at how it ends.
Result<void> spawn_detached_process(const SpawnRequest& request);

// Runs a child to its end: `standard_input` is written to its standard input,
// which is then closed, its standard output is collected and its standard
// error discarded. A child still running after `timeout` is killed and the run
// fails, as it does when the child cannot be started.
Result<CapturedRun> run_process_capture(const SpawnRequest& request,
                                        std::string_view standard_input,
                                        std::chrono::milliseconds timeout);

} // namespace varnis::platform
