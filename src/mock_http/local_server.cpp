#include "mock_http/local_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/posix_io.h"
#include "core/small_thread.h"
#include "mock_http/byte_range.h"
#include "mock_http/cdn_dir.h"
#include "mock_http/content_type.h"
#include "mock_http/request_head.h"

namespace varnis::mock_http {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRequestBufferBytes = 4096;
constexpr std::size_t kChunkBytes = 64 * 1024;

constexpr std::string_view kOptionsHead = "HTTP/1.1 204 No Content\r\n"
                                          "Access-Control-Allow-Origin: *\r\n"
                                          "Access-Control-Allow-Headers: Range, Content-Type\r\n"
                                          "Accept-Ranges: bytes\r\n"
                                          "Content-Length: 0\r\n"
                                          "\r\n";
constexpr std::string_view kForbiddenHead = "HTTP/1.1 403 Forbidden\r\n"
                                            "Content-Length: 0\r\n"
                                            "\r\n";
constexpr std::string_view kHeadTooLargeHead = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                               "Content-Length: 0\r\n"
                                               "\r\n";
constexpr std::string_view kNotFoundHead = "HTTP/1.1 404 Not Found\r\n"
                                           "Access-Control-Allow-Origin: *\r\n"
                                           "Content-Length: 0\r\n"
                                           "\r\n";

std::string whole_file_head(std::string_view content_type, std::uint64_t length) {
    return fmt::format("HTTP/1.1 200 OK\r\n"
                       "Content-Type: {}\r\n"
                       "Accept-Ranges: bytes\r\n"
                       "Access-Control-Allow-Origin: *\r\n"
                       "Content-Length: {}\r\n"
                       "\r\n",
                       content_type, length);
}

std::string range_head(std::string_view content_type, std::uint64_t first, std::uint64_t last,
                       std::uint64_t length) {
    return fmt::format("HTTP/1.1 206 Partial Content\r\n"
                       "Content-Type: {}\r\n"
                       "Content-Range: bytes {}-{}/{}\r\n"
                       "Accept-Ranges: bytes\r\n"
                       "Access-Control-Allow-Origin: *\r\n"
                       "Content-Length: {}\r\n"
                       "\r\n",
                       content_type, first, last, length, last - first + 1);
}

// MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE in the
// launcher.
std::error_code send_all(int connection, std::string_view bytes) {
    return sys::send_all(connection, bytes, MSG_NOSIGNAL);
}

// Streams `count` bytes from the file's position in fixed chunks, so the
// largest game file costs no more memory than one chunk. A file that ends
// early ends the answer short.
std::error_code send_file_bytes(int connection, int file, std::uint64_t count) {
    std::vector<char> chunk(kChunkBytes);
    while (count > 0) {
        const std::size_t want =
            count < chunk.size() ? static_cast<std::size_t>(count) : chunk.size();
        const auto got = sys::read(file, chunk.data(), want);
        if (!got) {
            return got.error();
        }
        if (*got == 0) {
            return {};
        }
        if (const auto ec = send_all(connection, {chunk.data(), *got})) {
            return ec;
        }
        count -= *got;
    }
    return {};
}

void set_receive_timeout(int connection, std::chrono::seconds timeout) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count());
    (void)sys::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// A head that fills the whole buffer without its empty line is over the
// limit; a shorter one may simply have arrived in pieces, and is read as
// far as it came.
bool head_over_limit(std::string_view received) {
    return received.size() == kRequestBufferBytes &&
           received.find("\r\n\r\n") == std::string_view::npos &&
           received.find("\n\n") == std::string_view::npos;
}

// How long, and how much, a refused request may still send before the
// connection closes.
constexpr auto kDrainTimeout = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 1 << 20;

// The answer, then a close the peer sees as one: closing with unread bytes
// would reset the connection, and the peer could lose the answer. So the
// write side is shut first and what the peer still sends is read away.
std::error_code refuse_oversized_head(int connection) {
    const auto ec = send_all(connection, kHeadTooLargeHead);
    if (ec) {
        return ec;
    }
    (void)sys::shutdown(connection, SHUT_WR);
    set_receive_timeout(connection, kDrainTimeout);
    char sink[kRequestBufferBytes];
    for (std::size_t drained = 0; drained < kDrainBytes;) {
        const auto got = sys::recv(connection, sink, sizeof sink, 0);
        if (!got || *got == 0) {
            break;
        }
        drained += *got;
    }
    return {};
}

bool names_regular_file(const fs::path& path) {
    const auto info = sys::stat(path.c_str());
    return info && S_ISREG(info->st_mode);
}

// The file to serve: the content directory first, then the mock directory.
std::optional<fs::path> find_served_file(const std::string& relative, const fs::path& content_dir,
                                         const fs::path& mock_dir) {
    // No file name holds a NUL; the system call would silently cut the path
    // there and open another file.
    if (relative.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    for (const fs::path& directory : {content_dir, mock_dir}) {
        fs::path candidate = directory / fs::path(relative);
        if (names_regular_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A peer that has not sent its request head by then is dropped, so idle
// connections cannot hold descriptors and threads for ever.
constexpr std::chrono::seconds kRequestHeadTimeout{10};
// When descriptors run out, accept waits at most this long for one of its
// own connections to close before it tries again (others may be freed
// elsewhere in the process).
constexpr std::chrono::seconds kExhaustedRetry{1};

// Counts closed connections so that an accept loop out of descriptors can
// sleep until one closes instead of retrying at once.
class ConnectionCount {
public:
    void closed() {
        {
            const std::lock_guard lock(mutex_);
            ++closures_;
        }
        changed_.notify_all();
    }
    void wait_for_a_closure(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        const std::uint64_t seen = closures_;
        changed_.wait_for(lock, limit, [&] { return closures_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t closures_ = 0;
};

bool is_resource_exhaustion(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void mock_connection_thread(UniqueFd connection, const fs::path& content_dir,
                            const fs::path& mock_dir) {
    // A socket error ends only this connection; there is no one to tell.
    (void)handle_client(std::move(connection), content_dir, mock_dir);
}

void mock_accept_loop(UniqueFd listener, const fs::path& mock_dir,
                      const std::function<fs::path()>& resolve_content_dir) {
    auto connections = std::make_shared<ConnectionCount>();
    bool exhaustion_reported = false;
    for (;;) {
        auto accepted = sys::accept(listener.get(), SOCK_CLOEXEC);
        if (!accepted) {
            if (is_resource_exhaustion(accepted.error().value())) {
                // The launcher log needs a descriptor of its own, and the
                // server keeps out of it: the one report goes to stderr.
                if (!exhaustion_reported) {
                    exhaustion_reported = true;
                    std::fputs("local content server: out of file descriptors; new "
                               "connections wait until one closes\n",
                               stderr);
                }
                connections->wait_for_a_closure(kExhaustedRetry);
            }
            continue;
        }
        set_receive_timeout(accepted->get(), kRequestHeadTimeout);
        // Shared only to pass through the copyable thread body: the thread
        // takes it out, and a body that never runs closes it as it goes.
        auto connection = std::make_shared<UniqueFd>(std::move(*accepted));
        const bool started = start_detached_thread(
            [connection, connections, content_dir = resolve_content_dir(), mock_dir] {
                mock_connection_thread(std::move(*connection), content_dir, mock_dir);
                connections->closed();
            });
        if (!started) {
            connection->reset();
            connections->closed();
            connections->wait_for_a_closure(kExhaustedRetry);
        }
    }
}

} // namespace

std::error_code handle_client(UniqueFd connection, const fs::path& content_dir,
                              const fs::path& mock_dir) {
    char buffer[kRequestBufferBytes];
    const auto received = sys::recv(connection.get(), buffer, sizeof buffer, 0);
    if (!received) {
        return received.error();
    }
    if (*received == 0) {
        return {};
    }

    const std::string_view bytes(buffer, *received);
    if (head_over_limit(bytes)) {
        return refuse_oversized_head(connection.get());
    }
    const RequestHead head = parse_request_head(bytes);
    if (head.method == "OPTIONS") {
        return send_all(connection.get(), kOptionsHead);
    }
    const std::string relative = request_file_path(head.target);
    if (is_forbidden_path(relative)) {
        return send_all(connection.get(), kForbiddenHead);
    }
    const auto path = find_served_file(relative, content_dir, mock_dir);
    if (!path) {
        return send_all(connection.get(), kNotFoundHead);
    }

    const UniqueFd file =
        sys::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY).value_or(UniqueFd());
    if (!file) {
        return {};
    }
    const auto info = sys::fstat(file.get());
    if (!info || !S_ISREG(info->st_mode)) {
        return {};
    }
    const auto length = static_cast<std::uint64_t>(info->st_size);
    const std::string_view content_type = content_type_for(*path);
    const bool with_body = head.method != "HEAD";

    if (head.range) {
        if (const auto range = parse_range_header(*head.range, length)) {
            const auto [first, last] = *range;
            if (!sys::lseek(file.get(), static_cast<off_t>(first), SEEK_SET)) {
                return {};
            }
            if (const auto ec =
                    send_all(connection.get(), range_head(content_type, first, last, length))) {
                return ec;
            }
            return with_body ? send_file_bytes(connection.get(), file.get(), last - first + 1)
                             : std::error_code{};
        }
    }
    if (const auto ec = send_all(connection.get(), whole_file_head(content_type, length))) {
        return ec;
    }
    return with_body ? send_file_bytes(connection.get(), file.get(), length) : std::error_code{};
}

std::optional<std::uint16_t> start_local_server(LocalServerOptions options) {
    // Shared for the same reason as a connection: the accept loop takes it.
    auto opened = sys::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!opened) {
        return std::nullopt;
    }
    auto listener = std::make_shared<UniqueFd>(std::move(*opened));
    const int socket_fd = listener->get();
    const int on = 1;
    (void)sys::setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t address_length = sizeof address;
    if (sys::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) ||
        sys::listen(socket_fd, SOMAXCONN) ||
        sys::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), address_length)) {
        return std::nullopt;
    }
    const bool started =
        start_detached_thread([listener, mock_dir = std::move(options.mock_dir),
                               content_dir = std::move(options.content_dir)]() mutable {
            mock_accept_loop(std::move(*listener), mock_dir, content_dir);
        });
    if (!started) {
        listener->reset();
        return std::nullopt;
    }
    return ntohs(address.sin_port);
}

void ensure_mock_server_running() {
    // Silent by contract: start-up goes on without the local server.
    (void)start_local_server({kLocalServerPort, resolve_mock_dir(), resolve_cdn_dir});
}

} // namespace varnis::mock_http
