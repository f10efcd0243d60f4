#pragma once

#include <sys/wait.h>

#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

#include "platform/process_spawn.h"

namespace varnis::test {

// Runs a child to its end; its exit status, or nullopt when it could not
// start or died from a signal.
inline std::optional<int> exit_status_of(const platform::SpawnRequest& request) {
    const auto pid = platform::spawn_process(request);
    if (!pid) {
        ADD_FAILURE() << request.program << ": " << pid.error().text;
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

} // namespace varnis::test
