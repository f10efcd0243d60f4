#include "platform/process_spawn.h"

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

} // namespace

Result<pid_t> spawn_process(const SpawnRequest& request) {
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.working_directory) {
        posix_spawn_file_actions_addchdir_np(&actions, request.working_directory->c_str());
    }
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, request.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return fail(os_error_text(rc));
    }
    return pid;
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
