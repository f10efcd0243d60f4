/*
 * Runs a loopback TCP proxy whose single acceptor thread either listens and forwards, or holds no
 * listening socket at all. switch_to records the wanted state under the mutex, writes to the wake
 * pipe and waits on switched_ until run() publishes the new state. When refusing, run() closes the
 * listener and cuts every link; when forwarding, it binds the same port again, then polls the pipe
 * and the listener. Each accepted client gets a Link with one pump thread per direction, and
 * links_ is used only on the acceptor thread.
 */
#include "support/switching_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

#include "support/loopback_port.h"

namespace varnis::test {

namespace {

// A listening socket on 127.0.0.1:port (0 for a free one), or -1.
int listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    // The port held a moment ago has connections of its own left in
    // TIME_WAIT; they do not keep it from listening again.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const auto address = loopback_address(port);
    // On any failure the socket is closed before -1 is returned.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose for a bind to 0, or returns 0 if that fails.
std::uint16_t port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// Copies one direction until either side ends, then ends the other's
// sending half, as the peer did.
void pump(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        // A return of 0 is end of stream, and a negative value other than EINTR is an error; both
        // end the copying.
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // send may take only part of the buffer, so the inner loop resends the remainder until all
        // `got` bytes are out.
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n =
                ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // When the destination takes no more, the source is shut down both ways, which also
            // makes the opposite pump's writes to it fail.
            if (n <= 0) {
                ::shutdown(from, SHUT_RDWR);
                return;
            }
            sent += n;
        }
    }
    ::shutdown(to, SHUT_WR);
}

} // namespace

// One forwarded connection: the client's socket, the server's and a thread
// per direction.
struct SwitchingProxy::Link {
    int client;
    int server;
    // Counts finished pump threads; reaching 2 means both directions are done and reap_links may
    // destroy the link.
    std::atomic<int> ended{0};
    std::thread up;
    std::thread down;

    // The threads capture `this`, so a Link must not move; holding it through unique_ptr in links_
    // keeps its address fixed.
    Link(int client_fd, int server_fd) : client(client_fd), server(server_fd) {
        up = std::thread([this] {
            pump(client, server);
            ++ended;
        });
        down = std::thread([this] {
            pump(server, client);
            ++ended;
        });
    }
    void cut() const {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
    // cut() first makes both pumps' reads return so the joins cannot block, and the descriptors
    // are closed only after both threads have ended.
    ~Link() {
        cut();
        up.join();
        down.join();
        ::close(client);
        ::close(server);
    }
};

// The bind to port 0 picks a free port, and port_ keeps it so that forward() can listen on that
// same number again.
SwitchingProxy::SwitchingProxy(std::uint16_t target_port) : target_port_(target_port) {
    listen_fd_ = listen_on(0);
    if (listen_fd_ < 0 || ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    }
    port_ = port_of(listen_fd_);
    acceptor_ = std::thread([this] { run(); });
}

// stopping_ is set under the mutex before the wake byte, so run() returns at the top of its next
// pass. The links are cleared only after the join, since until then links_ belongs to the acceptor
// thread.
SwitchingProxy::~SwitchingProxy() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    (void)::write(wake_pipe_[1], "x", 1);
    acceptor_.join();
    links_.clear();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
    }
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

std::string SwitchingProxy::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

void SwitchingProxy::refuse() {
    switch_to(false);
}

void SwitchingProxy::forward() {
    switch_to(true);
}

std::size_t SwitchingProxy::forwarded() const {
    std::lock_guard lock(mutex_);
    return forwarded_;
}

void SwitchingProxy::switch_to(bool listening) {
    // The byte wakes run() out of poll, and the wait ends once run() has published a matching
    // listening_ or a failed rebind.
    std::unique_lock lock(mutex_);
    want_listening_ = listening;
    (void)::write(wake_pipe_[1], "x", 1);
    switched_.wait(lock, [&] { return listening_ == listening || relisten_failed_; });
    if (relisten_failed_) {
        // Taken by another program meanwhile: the test cannot go on.
        throw std::runtime_error(fmt::format("the proxy cannot listen on port {} again", port_));
    }
}

// Each pass reads the wanted state, applies it, publishes listening_ and notifies the waiters,
// then sleeps in poll until a wake byte or a new connection starts the next pass.
void SwitchingProxy::run() {
    for (;;) {
        bool want_listening = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            want_listening = want_listening_;
        }
        if (!want_listening && listen_fd_ >= 0) {
            ::close(listen_fd_);
            listen_fd_ = -1;
            cut_links();
        }
        // A rebind happens only when forwarding is wanted and no listener is open. A failure is
        // kept in relisten_failed_, so this and every later switch_to throws.
        const bool relisten_failed = want_listening && listen_fd_ < 0 && !listen_again();
        {
            std::lock_guard lock(mutex_);
            listening_ = listen_fd_ >= 0;
            relisten_failed_ = relisten_failed_ || relisten_failed;
        }
        switched_.notify_all();

        // When refusing, listen_fd_ is -1 and only the first entry, the pipe, is polled.
        pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, simply starts the pass again.
        if (::poll(fds, listen_fd_ >= 0 ? 2 : 1, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            // Up to 16 wake bytes are drained at once; any left over keep the pipe readable and
            // only cause one more pass.
            char drained[16];
            (void)::read(wake_pipe_[0], drained, sizeof drained);
        }
        if (listen_fd_ >= 0 && fds[1].revents != 0) {
            accept_one();
        }
    }
}

bool SwitchingProxy::listen_again() {
    listen_fd_ = listen_on(port_);
    return listen_fd_ >= 0;
}

void SwitchingProxy::accept_one() {
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    // Finished links are dropped before a new one is added, so ended connections do not pile up
    // while the proxy keeps forwarding.
    reap_links();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = loopback_address(target_port_);
    // If the target cannot be reached, the client is closed at once and not counted, so
    // forwarded() counts only connections that got a Link.
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (server >= 0) {
            ::close(server);
        }
        ::close(client);
        return;
    }
    links_.push_back(std::make_unique<Link>(client, server));
    std::lock_guard lock(mutex_);
    ++forwarded_;
}

void SwitchingProxy::cut_links() {
    // Destroying each Link cuts both of its sockets and joins its pumps, so every connection made
    // through the proxy ends here.
    links_.clear();
}

void SwitchingProxy::reap_links() {
    // Only links whose two pump threads have both returned are removed.
    links_.remove_if([](const std::unique_ptr<Link>& link) { return link->ended.load() == 2; });
}

} // namespace varnis::test
