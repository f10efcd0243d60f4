#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scripted_reply.h"
#include "support/scripted_request.h"

namespace varnis::test {

// A connection that a handler answers with raw bytes; it is closed when the
// handler returns, so a handler can break a body off anywhere.
class ScriptedConnection {
public:
    ScriptedConnection(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
    // False once the peer has gone.
    bool send(std::string_view bytes) const;
    // Holds the connection open, silent, until the server stops.
    void hang() const;

private:
    int fd_;
    int stop_fd_;
};

// A small HTTP/1.1 server on a free loopback port whose every answer is
// written by the test: for servers that misbehave on purpose. Each
// connection is served on its own thread, one request per connection.
class ScriptedHttpServer {
public:
    // Writes the answer itself, at its own pace.
    using Handler = std::function<void(const ScriptedRequest&, ScriptedConnection&)>;
    // Returns the whole answer at once.
    using Responder = std::function<Reply(const ScriptedRequest&)>;

    explicit ScriptedHttpServer(Handler handler);
    explicit ScriptedHttpServer(Responder responder);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;
    std::vector<ScriptedRequest> requests() const;

private:
    void accept_loop();
    void serve(int fd);
    // False when the server stops or the peer goes before a whole head came.
    bool read_head(int fd, std::string& head) const;

    Handler handler_;
    int listen_fd_ = -1;
    // Readable once the server stops, which wakes every poll on it.
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ScriptedRequest> requests_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace varnis::test
