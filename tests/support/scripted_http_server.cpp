/*
 * A loopback HTTP server whose replies the test writes. One thread accepts connections and starts
 * a thread per connection; each reads the request head, records the parsed request and hands it,
 * with a ScriptedConnection, to the handler. A pipe shared by all threads is the stop signal: the
 * destructor writes one byte, which wakes every wait on its read end, then joins the acceptor and
 * all connection threads before closing the descriptors.
 */
#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

#include "core/posix_io.h"

namespace varnis::test {

namespace {

// A head that passes 64 KiB without its blank line is given up on.
constexpr std::size_t max_head_bytes = 65536;

// Waits without a timeout until one of `fds` has an event; false when the
// wait failed. A signal ends a poll as if nothing happened, so it waits again.
bool wait_for_event(pollfd* fds, nfds_t count) {
    for (;;) {
        const auto ready = sys::poll(fds, count, -1);
        if (!ready || *ready > 0) {
            return ready.has_value();
        }
    }
}

// True when `fd` is readable, false once `stop_fd` is.
bool wait_readable(int fd, int stop_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // An event on the stop pipe wins even when fd is also readable, so no new read starts during
    // shutdown.
    return wait_for_event(fds, 2) && fds[1].revents == 0;
}

} // namespace

bool ScriptedConnection::send(std::string_view bytes) const {
    // True when every byte went out; MSG_NOSIGNAL turns a peer that has closed into an error
    // instead of SIGPIPE.
    return !sys::send_all(fd_, bytes, MSG_NOSIGNAL);
}

void ScriptedConnection::hang() const {
    // The stop byte is never read from the pipe, so it stays readable and wakes every hanging
    // connection together.
    pollfd stop{stop_fd_, POLLIN, 0};
    (void)wait_for_event(&stop, 1);
}

ScriptedHttpServer::ScriptedHttpServer(Responder responder)
    : ScriptedHttpServer(
          Handler([responder = std::move(responder)](const ScriptedRequest& request,
                                                     ScriptedConnection& connection) {
              // The Responder form: send the reply, then optionally keep the connection open
              // without closing it.
              const Reply reply = responder(request);
              connection.send(reply.bytes);
              if (reply.hang) {
                  connection.hang();
              }
          })) {}

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0, so bind picks the port that getsockname reads back.
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("scripted server cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, once the listening socket and the stop pipe both exist.
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    (void)!::write(stop_pipe_[1], "x", 1);
    // Joining the acceptor first means no connection thread can be added after the swap below.
    acceptor_.join();
    std::list<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Swapped under the lock but joined outside it, since serve takes the same mutex to record
        // its request.
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        connection.join();
    }
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string ScriptedHttpServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

std::vector<ScriptedRequest> ScriptedHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedHttpServer::accept_loop() {
    // Ends when the stop pipe becomes readable or the poll fails.
    while (wait_readable(listen_fd_, stop_pipe_[0])) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A failed accept just waits again.
            continue;
        }
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

bool ScriptedHttpServer::read_head(int fd, std::string& head) const {
    char buffer[4096];
    // The size check comes before each read, so the head can grow to about 64 KiB plus one
    // 4096-byte buffer before it is refused.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > max_head_bytes || !wait_readable(fd, stop_pipe_[0])) {
            return false;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes a read took past the blank line, such as a request body, are cut off here.
    head.resize(head.find("\r\n\r\n") + 4);
    return true;
}

void ScriptedHttpServer::serve(int fd) {
    // The socket is shut down and closed however this ends, including when no complete head
    // arrives.
    if (std::string head; read_head(fd, head)) {
        const ScriptedRequest request = parse_request_head(std::move(head));
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so requests() shows it even while the handler
            // hangs.
            requests_.push_back(request);
        }
        ScriptedConnection connection(fd, stop_pipe_[0]);
        handler_(request, connection);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace varnis::test
