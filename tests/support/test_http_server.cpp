/*
 * Serves HTTP on a kernel-chosen loopback port. An acceptor thread polls the listener and a wake
 * pipe and starts one thread per accepted connection; each thread reads a request head, records it
 * and writes the responder's Reply bytes before closing. The destructor sets stopping_, notifies
 * the condition variable and writes one pipe byte that is never drained. That byte ends the
 * acceptor and makes waiting head reads give up, while the notify releases hanging replies, and
 * then every thread is joined. The file also holds helpers that clear proxy variables and find a
 * loopback port with nothing listening.
 */
#include "support/test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

namespace varnis::test {

namespace {

// The bind to port 0 lets the kernel choose, and getsockname writes the chosen number into `port`;
// any failing step throws.
int listen_on_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Lowers ASCII A-Z only and leaves every other byte as it is.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits on CRLF: the first line gives method and target, later lines with a colon give trimmed
// name/value pairs, and the empty line or the end of the text stops it.
ReceivedRequest parse(std::string head) {
    ReceivedRequest request;
    request.head = std::move(head);
    std::string_view rest = request.head;
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        if (line.empty()) {
            break;
        }
        if (first) {
            first = false;
            const auto space = line.find(' ');
            request.method = std::string(line.substr(0, space));
            if (space != std::string_view::npos) {
                const auto target = line.substr(space + 1);
                request.target = std::string(target.substr(0, target.find(' ')));
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
        }
    }
    return request;
}

// Stops without a word once send fails; MSG_NOSIGNAL makes a closed peer return an error instead
// of raising SIGPIPE.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Both names are lowered on each comparison, so "content-length" matches "Content-Length".
        if (lower(key) == lower(name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The blank line is added after the extra headers, so they stay inside the head; http_reply(200,
// "ok") gives Content-Length 2.
Reply http_reply(int status, std::string_view body,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string bytes = fmt::format(
        "HTTP/1.1 {} Status\r\nContent-Length: {}\r\nConnection: close\r\n", status, body.size());
    for (const auto& [name, value] : headers) {
        bytes += fmt::format("{}: {}\r\n", name, value);
    }
    bytes += "\r\n";
    bytes += body;
    return {std::move(bytes), false};
}

TestHttpServer::TestHttpServer(Responder responder) : responder_(std::move(responder)) {
    listener_ = listen_on_loopback(port_);
    // The acceptor starts only once both the listener and the pipe exist, since it polls both.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined before connections_ is swapped out, so no thread can be added after the
// swap, and every thread that was started is joined.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_cv_.notify_all();
    (void)!::write(wake_[1], "x", 1);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& thread : connections) {
        thread.join();
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string TestHttpServer::url() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

std::vector<ReceivedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // The wake pipe is checked before accepting, so a stop wins even while a client waits in
        // the backlog.
        if (fds[1].revents != 0) {
            return;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // The thread is created under the mutex, and serve takes the same mutex before recording
        // the request, so at that point it waits until the emplace is done.
        connections_.emplace_back([this, connection] { serve(connection); });
    }
}

void TestHttpServer::serve(int connection) {
    std::string head;
    char buffer[4096];
    // Reads until a blank line arrives or 64 KiB are held, whichever comes first.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The stop byte is never read, so every connection waiting here wakes and closes once the
        // destructor has written it.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            ::close(connection);
            return;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(connection);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // Only the head is parsed, and any body bytes that arrived with it are dropped.
    ReceivedRequest request = parse(head.substr(0, head.find("\r\n\r\n") + 4));
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before the responder runs, so requests() sees it even when the
        // reply hangs.
        requests_.push_back(request);
    }
    const Reply reply = responder_(request);
    write_all(connection, reply.bytes);
    // A hanging reply holds the connection open until the destructor sets stopping_ and notifies.
    if (reply.hang) {
        std::unique_lock lock(mutex_);
        stopped_cv_.wait(lock, [this] { return stopping_; });
    }
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
}

// Keeps one ScopedEnv per proxy variable name, in both letter cases, alive for as long as this
// object exists.
DirectConnectionEnv::DirectConnectionEnv() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        variables_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
}

// Binds a kernel-chosen port and closes it at once, so nothing listens there afterwards unless
// something else binds it.
std::uint16_t unused_port() {
    std::uint16_t port = 0;
    ::close(listen_on_loopback(port));
    return port;
}

} // namespace varnis::test
