#include "platform/process_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "core/posix_io.h"
#include "core/unique_fd.h"
#include "platform/child_exit.h"
#include "platform/program_search.h"

extern char** environ;

namespace varnis::platform {

namespace {

std::vector<std::string> merged_environment(const SpawnRequest& request,
                                            std::optional<std::string> search_path) {
    std::map<std::string, std::string> overrides(request.extra_environment.begin(),
                                                 request.extra_environment.end());
    if (search_path) {
        overrides.try_emplace("PATH", std::move(*search_path));
    }
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (!overrides.contains(std::string(name))) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        std::string entry = name;
        entry += '=';
        entry += value;
        entries.push_back(std::move(entry));
    }
    return entries;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The operating system takes each argument up to its first NUL: a text that
// holds one would reach the child cut short, so it is refused whole.
bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool any_text_holds_nul(const SpawnRequest& request) {
    if (holds_nul(request.program) ||
        std::ranges::any_of(request.arguments, [](const auto& a) { return holds_nul(a); }) ||
        (request.working_directory && holds_nul(request.working_directory->native()))) {
        return true;
    }
    return std::ranges::any_of(request.extra_environment, [](const auto& entry) {
        return holds_nul(entry.first) || holds_nul(entry.second);
    });
}

Result<pid_t> spawn_with(const SpawnRequest& request, FileActions& actions) {
    if (any_text_holds_nul(request)) {
        return fail(os_error_text(EINVAL));
    }
    std::string program = request.program;
    const bool by_name = program.find('/') == std::string::npos;
    if (by_name) {
        const auto found = find_program(program);
        if (!found) {
            return fail(os_error_text(ENOENT));
        }
        // The checked file, not the name it was found by: a link on the
        // way could lead elsewhere by the time the child starts.
        program = found->file.string();
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // A tool found by name runs what it needs by name too (xdg-open is a
    // script that looks for the desktop's opener on PATH): it searches
    // only the folders this search took.
    const auto environment = merged_environment(request, by_name ? search_path() : std::nullopt);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    if (request.working_directory) {
        posix_spawn_file_actions_addchdir_np(actions.get(), request.working_directory->c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (request.new_session) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), actions.get(), &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        return fail(os_error_text(rc));
    }
    return pid;
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
    auto ends = sys::pipe();
    if (!ends) {
        return fail(os_error_text(ends.error()));
    }
    return std::pair<UniqueFd, UniqueFd>(std::move(ends->read), std::move(ends->write));
}

// A child that exits without reading all of its input must not take the
// launcher down with SIGPIPE: while this lives, writes to it fail with EPIPE.
class SigpipeGuard {
public:
    explicit SigpipeGuard([[maybe_unused]] int write_fd) {
#ifdef F_SETNOSIGPIPE
        (void)sys::fcntl(write_fd, F_SETNOSIGPIPE, 1);
#else
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
#endif
    }
    ~SigpipeGuard() {
#ifndef F_SETNOSIGPIPE
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            // Found pending just now, so there is one to take.
            (void)sys::take_pending_signal(pipe_set_);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
#ifndef F_SETNOSIGPIPE
    sigset_t pipe_set_;
    sigset_t previous_;
    bool was_pending_ = false;
#endif
};

int exit_status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

void reap(pid_t child) {
    int status = 0;
    // Nothing to be done when the wait fails: the child is not ours to reap.
    (void)sys::waitpid(child, status, 0);
}

void kill_and_reap(pid_t child) {
    (void)sys::kill(child, SIGKILL);
    reap(child);
}

using Clock = std::chrono::steady_clock;

// A running child whose standard input and output are pipes to the launcher.
struct PipedChild {
    pid_t pid = 0;
    UniqueFd input;  // the writing end of the child's standard input
    UniqueFd output; // the reading end of the child's standard output
};

// Starts the child on two fresh pipes, its standard error on /dev/null. The
// child's own ends are closed here, so the launcher sees the end of output
// once the child (and nothing else) has closed it.
Result<PipedChild> spawn_piped(const SpawnRequest& request) {
    auto [input_read, input_write] = VARNIS_TRY(make_pipe());
    auto [output_read, output_write] = VARNIS_TRY(make_pipe());

    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), input_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = VARNIS_TRY(spawn_with(request, actions));
    input_read.reset();
    output_write.reset();
    return PipedChild{
        .pid = pid, .input = std::move(input_write), .output = std::move(output_read)};
}

// One write of what is left of `bytes`; the pipe is closed once all of it is
// written or the child stopped reading.
void feed_input(UniqueFd& input, std::string_view bytes, std::size_t& written) {
    const auto n = sys::write(input.get(), bytes.data() + written, bytes.size() - written);
    if (n) {
        written += *n;
    }
    if ((!n && n.error() != std::errc::resource_unavailable_try_again) || written == bytes.size()) {
        input.reset();
    }
}

// One read into `collected`; the pipe is closed at the end of the output or
// on a read error.
void collect_output(UniqueFd& output, std::string& collected) {
    char buffer[4096];
    const auto n = sys::read(output.get(), buffer, sizeof buffer);
    if (n && *n > 0) {
        collected.append(buffer, *n);
    } else if (n || n.error() != std::errc::resource_unavailable_try_again) {
        output.reset();
    }
}

// Writes `standard_input` to the child and collects its output until the
// child closes its output; the input is closed by then. One poll serves
// both pipes, so a child that writes before it has read all of its input
// cannot block on a full pipe while the launcher waits to write. Past
// `deadline`, or when poll fails, the child is killed and reaped.
Result<std::string> exchange_until_output_closes(PipedChild& child, std::string_view standard_input,
                                                 Clock::time_point deadline) {
    if (const auto flags = sys::fcntl(child.input.get(), F_GETFL)) {
        (void)sys::fcntl(child.input.get(), F_SETFL, *flags | O_NONBLOCK);
    }
    std::size_t written = 0;
    if (standard_input.empty()) {
        child.input.reset();
    }

    std::string output;
    while (child.output) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            kill_and_reap(child.pid);
            return fail("timed out");
        }
        pollfd fds[2] = {{child.output.get(), POLLIN, 0}, {child.input.get(), POLLOUT, 0}};
        const nfds_t count = child.input ? 2 : 1;
        const auto polled =
            sys::poll(fds, count, static_cast<int>(std::min<long long>(left, 1000)));
        if (!polled) {
            kill_and_reap(child.pid);
            return fail(os_error_text(polled.error()));
        }
        if (count == 2 && fds[1].revents != 0) {
            feed_input(child.input, standard_input, written);
        }
        if (fds[0].revents != 0) {
            collect_output(child.output, output);
        }
    }
    child.input.reset();
    return output;
}

// The child closed its output; it is expected to exit promptly. Its exit
// status; a child still running at `deadline` is killed and reaped.
Result<int> reap_piped(pid_t child, Clock::time_point deadline) {
    const auto ended = await_child_exit(child, deadline);
    if (!ended) {
        kill_and_reap(child);
        return std::unexpected(ended.error());
    }
    if (!*ended) {
        kill_and_reap(child);
        return fail("timed out");
    }
    return exit_status_of(**ended);
}

} // namespace

std::string path_argument(const std::filesystem::path& path) {
    std::string text = path.string();
    if (text.starts_with('-')) {
        return "./" + text;
    }
    return text;
}

Result<pid_t> spawn_process(const SpawnRequest& request) {
    FileActions actions;
    return spawn_with(request, actions);
}

Result<void> spawn_detached_process(const SpawnRequest& request) {
    const pid_t child = VARNIS_TRY(spawn_process(request));
    std::thread([child] { reap(child); }).detach();
    return {};
}

Result<CapturedRun> run_process_capture(const SpawnRequest& request,
                                        std::string_view standard_input,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto child = VARNIS_TRY(spawn_piped(request));
    const SigpipeGuard sigpipe_guard(child.input.get());
    auto output = VARNIS_TRY(exchange_until_output_closes(child, standard_input, deadline));
    const int exit_status = VARNIS_TRY(reap_piped(child.pid, deadline));
    return CapturedRun{.exit_status = exit_status, .standard_output = std::move(output)};
}

} // namespace varnis::platform
