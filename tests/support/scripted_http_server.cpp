#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

namespace varnis::test {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<ScriptedRequest> read_request(int fd) {
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0 || head.size() > 65536) {
            return std::nullopt;
        }
        head.push_back(c);
    }
    ScriptedRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line(head.data(), line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t pos = line_end + 2;
    while ((line_end = head.find("\r\n", pos)) != std::string::npos && line_end > pos) {
        const std::string_view line(head.data() + pos, line_end - pos);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "range") {
            auto value = line.substr(colon + 1);
            while (value.starts_with(' ')) {
                value.remove_prefix(1);
            }
            request.range = std::string(value);
        }
        pos = line_end + 2;
    }
    return request;
}

} // namespace

bool ScriptedConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("scripted server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    std::list<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        connection.join();
    }
}

std::string ScriptedHttpServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

std::vector<ScriptedRequest> ScriptedHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedHttpServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedHttpServer::serve(int fd) {
    if (auto request = read_request(fd)) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        ScriptedConnection connection(fd);
        handler_(*request, connection);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::string response_head(std::string_view status, std::uint64_t content_length,
                          std::string_view extra_headers) {
    return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n", status,
                       content_length, extra_headers);
}

std::uint64_t range_start(const ScriptedRequest& request) {
    if (!request.range || !request.range->starts_with("bytes=")) {
        return 0;
    }
    std::uint64_t start = 0;
    const std::string_view value = std::string_view(*request.range).substr(6);
    std::from_chars(value.data(), value.data() + value.size(), start);
    return start;
}

} // namespace varnis::test
