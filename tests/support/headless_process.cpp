/*
 * Runs the headless program, optionally behind wrapper words, with "--port 0", and takes the first
 * line of its standard output as the base URL. A detached thread then gathers the rest of that
 * output into the shared output_ buffer, which output() reads under its mutex. invoke and
 * window_requests send HTTP requests to that URL, and waiting and killing go through the shared
 * reap helpers, so the process is reaped once.
 */
#include "support/headless_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "core/posix_io.h"
#include "support/child_process.h"
#include "support/http_client.h"

namespace varnis::test {

HeadlessProcess::HeadlessProcess(HeadlessOptions options) {
    std::vector<std::string> env_entries = child_environment(options.environment);
    std::vector<char*> envp;
    envp.reserve(env_entries.size() + 1);
    for (auto& entry : env_entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int pipe_fds[2];
    // O_CLOEXEC keeps both ends from leaking into children; the dup2 action gives this child a
    // plain stdout copy of the write end.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());

    std::vector<std::string> words = options.wrapper;
    words.insert(words.end(), {options.binary, "--port", "0"});
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error(std::string("spawn failed: ") + os_error_text(rc));
    }

    std::string line;
    char c = 0;
    // Reads a byte at a time up to the first newline or end-of-file, with no time limit.
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    // The rest of stdout is drained so the child never blocks on a full pipe.
    std::thread([fd = pipe_fds[0], output = output_] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(output->mutex);
            output->text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }).detach();
    if (!line.starts_with("http://127.0.0.1:")) {
        kill_now(SIGKILL);
        throw std::runtime_error("varnis-headless printed no address: '" + line + "'");
    }
    base_url_ = line;
}

HeadlessProcess::~HeadlessProcess() {
    kill_now(SIGKILL);
}

nlohmann::json HeadlessProcess::invoke(const std::string& command,
                                       const nlohmann::json& args) const {
    const nlohmann::json request{{"cmd", command}, {"args", args}};
    // As the page posts its calls; a form body would be cut at 8 KiB.
    const auto response =
        http_post(base_url_ + "/invoke", request.dump(), {"Content-Type: application/json"});
    // A transport failure comes back as a JSON object with "transport_error"; a body that is not
    // JSON makes parse throw.
    if (!response.error.empty()) {
        return nlohmann::json{{"transport_error", response.error}};
    }
    return nlohmann::json::parse(response.body);
}

// Yields the "requests" member of the /window reply; a body that is not JSON makes parse throw.
nlohmann::json HeadlessProcess::window_requests() const {
    const auto response = http_get(base_url_ + "/window");
    return nlohmann::json::parse(response.body)["requests"];
}

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
    return wait_for_child_exit(pid_, reaped_, timeout);
}

// Returns a copy taken under the mutex, since the drain thread may still be appending.
std::string HeadlessProcess::output() const {
    std::lock_guard lock(output_->mutex);
    return output_->text;
}

void HeadlessProcess::kill_now(int signal_number) {
    kill_and_reap_child(pid_, reaped_, signal_number);
}

} // namespace varnis::test
