#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace varnis::test {

struct ReceivedRequest {
    // Everything up to and including the empty line.
    std::string head;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
    // Written as they are, so a test can send any head or a broken body.
    std::string bytes;
    // Keep the connection open without another byte until the server stops.
    bool hang = false;
};

// "HTTP/1.1 {status} Status", Content-Length, Connection: close, the extra
// headers, then the body.
Reply http_reply(int status, std::string_view body,
                 const std::vector<std::pair<std::string, std::string>>& headers = {});

using Responder = std::function<Reply(const ReceivedRequest&)>;

// An HTTP server on 127.0.0.1 at a free port, answering one request per
// connection with whatever `responder` returns. Raw sockets, so it can
// misbehave on purpose.
class TestHttpServer {
public:
    explicit TestHttpServer(Responder responder);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string url() const;

    std::vector<ReceivedRequest> requests() const;

private:
    void accept_loop();
    void serve(int connection);

    Responder responder_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> connections_;
};

// Removes the proxy variables for the scope, so requests to loopback go
// straight to the test server whatever the machine's settings are.
class DirectConnectionEnv {
public:
    DirectConnectionEnv();

private:
    std::vector<std::unique_ptr<ScopedEnv>> variables_;
};

// A loopback port that nothing listens on (bound once, then released).
std::uint16_t unused_port();

} // namespace varnis::test
