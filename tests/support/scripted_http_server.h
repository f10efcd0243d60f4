#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnis::test {

struct ScriptedRequest {
    std::string method;
    std::string target;               // as on the request line
    std::optional<std::string> range; // the Range header's value
};

// A connection that the handler answers with raw bytes; it is closed when the
// handler returns, so a handler can break a body off anywhere.
class ScriptedConnection {
public:
    explicit ScriptedConnection(int fd) : fd_(fd) {}
    // False once the peer has gone.
    bool send(std::string_view bytes);

private:
    int fd_;
};

// A small HTTP/1.1 server on a free loopback port whose every answer is
// written by the test: for servers that misbehave on purpose. Each
// connection is served on its own thread, one request per connection.
class ScriptedHttpServer {
public:
    using Handler = std::function<void(const ScriptedRequest&, ScriptedConnection&)>;

    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::string base_url() const;
    std::vector<ScriptedRequest> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    Handler handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ScriptedRequest> requests_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};

// "HTTP/1.1 <status>" with Content-Length and "Connection: close", plus any
// extra header lines (each ending in "\r\n").
std::string response_head(std::string_view status, std::uint64_t content_length,
                          std::string_view extra_headers = {});

// The first byte of a "bytes=N-" range, 0 without one.
std::uint64_t range_start(const ScriptedRequest& request);

} // namespace varnis::test
