/*
 * Runs nginx as a child process that serves a folder on a loopback port for tests. The constructor
 * writes a configuration into the state folder, spawns nginx with that folder as its prefix, and
 * waits for the port to accept connections, moving to a new port up to five times when nginx exits
 * early. stop sends SIGTERM, waits about two seconds, then SIGKILL and reaps; the destructor calls
 * it, and pid_ is -1 whenever no child is held.
 */
#include "support/nginx_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "platform/process_spawn.h"
#include "support/loopback_port.h"
#include "support/sandbox.h"

namespace varnis::test {

namespace fs = std::filesystem;

namespace {

// Every log, pid file and temporary path points into the state folder; doubled braces come out as
// literal braces in fmt.
std::string config_text(const fs::path& root, const fs::path& state, std::uint16_t port,
                        const std::string& server_config) {
    // master_process off keeps nginx one process running as the caller, so it
    // reads the sandbox whoever runs the tests.
    return fmt::format(R"(daemon off;
master_process off;
pid "{state}/nginx.pid";
error_log "{state}/error.log" warn;
events {{ worker_connections 256; }}
http {{
    access_log "{state}/access.log";
    client_body_temp_path "{state}/client_body";
    proxy_temp_path "{state}/proxy";
    fastcgi_temp_path "{state}/fastcgi";
    uwsgi_temp_path "{state}/uwsgi";
    scgi_temp_path "{state}/scgi";
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen 127.0.0.1:{port};
        root "{root}";
        {server_config}
    }}
}}
)",
                       fmt::arg("state", state.string()), fmt::arg("root", root.string()),
                       fmt::arg("port", port), fmt::arg("server_config", server_config));
}

// A non-blocking reap: true only when this call collected the child's exit, which also clears the
// zombie.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

std::string nginx_binary() {
    // Empty PATH entries are skipped rather than taken as the current folder.
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs{std::string(path)};
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            const fs::path candidate = fs::path(dir) / "nginx";
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
    }
    return "/usr/sbin/nginx";
}

NginxServer::NginxServer(const fs::path& root, const fs::path& state_dir, std::string server_config)
    : root_(fs::absolute(root)), state_dir_(fs::absolute(state_dir)),
      server_config_(std::move(server_config)) {
    fs::create_directories(state_dir_);
    // Another process can bind the port between free_loopback_port and nginx starting, so each
    // attempt takes a fresh port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start_on(free_loopback_port())) {
            return;
        }
    }
    // All five attempts failed; the error log's contents go into the message.
    throw std::runtime_error("nginx did not start; see " + (state_dir_ / "error.log").string() +
                             "\n" + read_file(state_dir_ / "error.log"));
}

NginxServer::~NginxServer() {
    stop();
}

std::string NginxServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

std::string NginxServer::access_log() const {
    return read_file(state_dir_ / "access.log");
}

bool NginxServer::start_on(std::uint16_t port) {
    const fs::path config = state_dir_ / "nginx.conf";
    write_file(config, config_text(root_, state_dir_, port, server_config_));
    platform::SpawnRequest request;
    request.program = nginx_binary();
    // -p sets the prefix, -c the configuration and -e the error log from the start, so startup
    // errors land in the state folder.
    request.arguments = {"-p", state_dir_.string(),
                         "-c", config.string(),
                         "-e", (state_dir_ / "error.log").string()};
    auto pid = platform::spawn_process(request);
    if (!pid) {
        throw std::runtime_error("cannot start nginx: " + pid.error().text);
    }
    pid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The exit check comes first, so a failed bind is seen within about 50 ms instead of after the
    // full ten seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        if (exited(pid_)) {
            pid_ = -1;
            return false; // most likely the port was taken meanwhile
        }
        if (wait_for_loopback_port(port, std::chrono::milliseconds(50))) {
            port_ = port;
            return true;
        }
    }
    // Still running but not listening after ten seconds: it is stopped before another port is
    // tried.
    stop();
    return false;
}

void NginxServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // 200 steps of 10 ms give nginx about two seconds to exit on SIGTERM.
    for (int i = 0; i < 200; ++i) {
        if (exited(pid_)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace varnis::test
