#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnis::test {

struct HeadlessOptions {
    std::filesystem::path working_directory;
    // Variables set (value) or removed (nullopt) for the child.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string binary = VARNIS_HEADLESS_BINARY;
    // Words in front of the binary's own command line (a wrapper that
    // execs it), found on PATH.
    std::vector<std::string> wrapper = {};
};

// A running varnis-headless child on a free loopback port.
class HeadlessProcess {
public:
    explicit HeadlessProcess(HeadlessOptions options);
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    const std::string& base_url() const { return base_url_; }

    // The bridge's whole reply: {"ok": ...} or {"error": "..."}.
    nlohmann::json invoke(const std::string& command,
                          const nlohmann::json& args = nlohmann::json::object()) const;
    nlohmann::json window_requests() const;

    // Waits for the child to exit on its own; its exit status, or nullopt on
    // time-out or when it died from a signal.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    void kill_now(int signal_number);

    pid_t pid() const { return pid_; }

    // Everything the child and its own children (a launched game) wrote to
    // standard output after the address line, so far.
    std::string output() const;

private:
    struct Output {
        std::mutex mutex;
        std::string text;
    };

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string base_url_;
    std::shared_ptr<Output> output_ = std::make_shared<Output>();
};

} // namespace varnis::test
