#include "platform/process_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "core/atomic_file.h"

extern char** environ;

namespace varnis::platform {

namespace {

std::vector<std::string> merged_environment(const SpawnRequest& request) {
    std::map<std::string, std::string> overrides(request.extra_environment.begin(),
                                                 request.extra_environment.end());
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (!overrides.contains(std::string(name))) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// Starts the child with `actions` already holding any redirections; the
// working directory is added here.
Result<pid_t> spawn_with_actions(const SpawnRequest& request, posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const auto environment = merged_environment(request);
    std::vector<char*> envp;
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    if (request.working_directory) {
        posix_spawn_file_actions_addchdir_np(&actions, request.working_directory->c_str());
    }
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, request.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        return fail(os_error_text(rc));
    }
    return pid;
}

} // namespace

std::string path_argument(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.starts_with('-')) {
        return "./" + text;
    }
    return text;
}

Result<pid_t> spawn_process(const SpawnRequest& request) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto pid = spawn_with_actions(request, actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Result<CapturedRun> run_capturing_output(const SpawnRequest& request) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe out of children other threads start meanwhile;
    // the dup2 below clears the flag on the child's own copy.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return fail(os_error_text(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pid = spawn_with_actions(request, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (!pid) {
        ::close(pipe_fds[0]);
        return std::unexpected(pid.error());
    }

    CapturedRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.standard_output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);

    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return fail(os_error_text(errno));
        }
    }
    run.exited = WIFEXITED(status);
    run.exit_status = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

Result<void> spawn_detached_process(const SpawnRequest& request) {
    auto pid = spawn_process(request);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    std::thread([child = *pid] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace varnis::platform
