#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnis::test {

// nginx serving `root` on a free loopback port, in the foreground as a single
// process, with its configuration, pid file, logs and temporary folders under
// `state_dir`. `server_config` is added inside the server block (types,
// locations). Stopped when destroyed.
class NginxServer {
public:
    NginxServer(const std::filesystem::path& root, const std::filesystem::path& state_dir,
                std::string server_config = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::string base_url() const;
    std::uint16_t port() const { return port_; }
    // One line per request in nginx's combined format.
    std::string access_log() const;

private:
    bool start_on(std::uint16_t port);
    void stop();

    std::filesystem::path root_;
    std::filesystem::path state_dir_;
    std::string server_config_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The nginx binary: on PATH, else /usr/sbin/nginx.
std::string nginx_binary();

} // namespace varnis::test
