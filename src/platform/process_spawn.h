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

// Starts a child and reaps it in the background so that it never lingers as a
// zombie; the launcher does not look at how it ends.
Result<void> spawn_detached_process(const SpawnRequest& request);

} // namespace varnis::platform
