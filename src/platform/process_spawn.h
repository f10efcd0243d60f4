#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error_message.h"

namespace varnis::platform {

struct SpawnRequest {
    // A bare name is looked up on PATH; a name with a slash is used as given.
    std::string program;
    std::vector<std::string> arguments; // argv[1..], never through a shell
    std::optional<std::filesystem::path> working_directory;
    // Extra environment variables set on top of the launcher's own.
    std::vector<std::pair<std::string, std::string>> extra_environment;
};

// Starts a child process that inherits the launcher's standard streams. The
// error is the operating system's text, "No such file or directory (os error 2)".
Result<pid_t> spawn_process(const SpawnRequest& request);

// A path as a child's argument: a relative path that begins with "-" gets
// "./" in front so the tool cannot read it as an option.
std::string path_argument(const std::filesystem::path& path);

struct CapturedRun {
    bool exited = false;  // ended by exit(), not by a signal
    int exit_status = -1; // its exit status when `exited`
    std::string standard_output;
};

// Runs a child to its end with no standard input and its error stream
// discarded, collecting its standard output. Fails only when the child cannot
// be started (or waited for), with the operating system's text.
Result<CapturedRun> run_capturing_output(const SpawnRequest& request);

// Starts a child and reaps it in the background so that it never lingers as a
// zombie; the launcher does not look at how it ends.
Result<void> spawn_detached_process(const SpawnRequest& request);

} // namespace varnis::platform
