#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnis::test {

using EnvironmentOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildOptions {
    std::vector<std::string> argv = {};
    std::filesystem::path working_directory = ".";
    // Variables set (value) or removed (nullopt) for the child.
    EnvironmentOverrides environment = {};
    // Standard output and error go here (appended); /dev/null when empty.
    std::filesystem::path output = {};
    // A descriptor of ours the child inherits under the same number.
    int inherit_fd = -1;
};

// This process's environment with `overrides` applied, as "NAME=value".
std::vector<std::string> child_environment(const EnvironmentOverrides& overrides);

// Polls for the child's exit; its exit status once it exits by itself,
// nullopt on time-out or when a signal ended it. Sets `reaped` when it is gone.
std::optional<int> wait_for_child_exit(pid_t pid, bool& reaped, std::chrono::milliseconds timeout);

// Sends `signal_number` and reaps the child, unless it is reaped already.
void kill_and_reap_child(pid_t pid, bool& reaped, int signal_number);

// A child process that is killed and reaped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(ChildOptions options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its exit status once it exits by itself; nullopt on time-out or when a
    // signal ended it.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();
    void kill_now(int signal_number);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// A copy of this process that holds every descriptor open at its birth and
// runs nothing, as a child does between its start and its program, for as
// long as the object lives; then it exits and is reaped.
class ForkedHolder {
public:
    ForkedHolder();
    ~ForkedHolder();
    ForkedHolder(const ForkedHolder&) = delete;
    ForkedHolder& operator=(const ForkedHolder&) = delete;

private:
    pid_t pid_ = -1;
    // Its end closes when the object goes, which lets the child exit.
    int release_fd_ = -1;
};

} // namespace varnis::test
