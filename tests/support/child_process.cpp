/*
 * Starts and supervises the child processes the tests need. ChildProcess builds the child's
 * environment and argument arrays, sends standard output and error to a file and takes standard
 * input from /dev/null, then spawns the program. A `reaped` flag is shared with
 * wait_for_child_exit and kill_and_reap_child so a pid is waited for once, and the destructors
 * kill with SIGKILL and reap whatever is still unreaped. ForkedHolder forks a copy of this process
 * that blocks on a pipe until the object closes its write end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "core/posix_io.h"
#include "support/wait_until.h"

extern char** environ;

namespace varnis::test {

// Keeps each inherited entry whose name (text before the first '=') is not an override key, then
// appends every override that has a value, so a nullopt override only removes. Example: PATH=/bin
// and HOME=/h with overrides {HOME,"/t"} and {LANG,nullopt} give PATH=/bin, HOME=/t.
std::vector<std::string> child_environment(const EnvironmentOverrides& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // An entry without '=' gets npos from find, so the whole text is its name.
        const std::string name = text.substr(0, text.find('='));
        bool overridden = false;
        for (const auto& [key, value] : overrides) {
            overridden = overridden || key == name;
        }
        if (!overridden) {
            entries.push_back(text);
        }
    }
    for (const auto& [key, value] : overrides) {
        if (value) {
            entries.push_back(key + "=" + *value);
        }
    }
    return entries;
}

// envp and argv point into `entries` and `options`, which stay alive until posix_spawnp returns;
// options is taken by value so data() gives writable pointers.
ChildProcess::ChildProcess(ChildOptions options) {
    std::vector<std::string> entries = child_environment(options.environment);
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (auto& arg : options.argv) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.output.empty() ? "/dev/null" : options.output.string();
    // Spawn file actions run in the order added, so this open happens before the chdir below and a
    // relative output path is resolved against this process's directory.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must come after the open so stderr copies the log descriptor rather than the inherited
    // stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.inherit_fd >= 0) {
        // dup2 onto itself clears close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, options.inherit_fd, options.inherit_fd);
    }
    const std::string cwd = options.working_directory.string();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
    // hence os_error_text(rc).
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + options.argv[0] + ": " + os_error_text(rc));
    }
}

// Does nothing when the child was already reaped through wait_exit, running or kill_now.
ChildProcess::~ChildProcess() {
    kill_now(SIGKILL);
}

// Once `reaped` is set, every later call returns nullopt, so a normal exit code can be read only
// once.
std::optional<int> wait_for_child_exit(pid_t pid, bool& reaped, std::chrono::milliseconds timeout) {
    if (reaped) {
        return std::nullopt;
    }
    std::optional<int> code;
    (void)wait_until(
        [&] {
            int status = 0;
            // waitpid returns 0 while the child runs and -1 on error; both keep the poll going.
            if (::waitpid(pid, &status, WNOHANG) != pid) {
                return false;
            }
            reaped = true;
            // A child ended by a signal is still marked reaped but yields nullopt.
            code = WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
            return true;
        },
        timeout);
    return code;
}

void kill_and_reap_child(pid_t pid, bool& reaped, int signal_number) {
    // A pid of 0 or below would make kill signal a whole process group or every process, so such
    // pids are skipped.
    if (reaped || pid <= 0) {
        return;
    }
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    reaped = true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    return wait_for_child_exit(pid_, reaped_, timeout);
}

// Non-blocking check; a child found gone is reaped here so later waits and the destructor skip it.
bool ChildProcess::running() {
    if (reaped_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

void ChildProcess::kill_now(int signal_number) {
    kill_and_reap_child(pid_, reaped_, signal_number);
}

// The child closes its copy of the write end so that its read sees end-of-file once the parent's
// copy is closed.
ForkedHolder::ForkedHolder() {
    int release[2];
    if (::pipe(release) != 0) {
        throw std::runtime_error("no pipe for a forked holder");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only what is safe in the child of a threaded process.
        ::close(release[1]);
        // read returns 0 at end-of-file, giving exit status 0, and -1 on error, giving 1.
        char byte = 0;
        ::_exit(::read(release[0], &byte, 1) < 0 ? 1 : 0);
    }
    ::close(release[0]);
    // The parent closes its read end in both outcomes; on a failed fork it also closes the write
    // end, since no destructor will run.
    if (pid_ < 0) {
        ::close(release[1]);
        throw std::runtime_error("cannot fork a holder");
    }
    release_fd_ = release[1];
}

ForkedHolder::~ForkedHolder() {
    ::close(release_fd_);
    bool reaped = false;
    // A local flag is enough because the holder keeps no reaped state: wait up to 10 s for the
    // released child, then kill it.
    if (!wait_for_child_exit(pid_, reaped, std::chrono::seconds(10))) {
        kill_and_reap_child(pid_, reaped, SIGKILL);
    }
}

} // namespace varnis::test
