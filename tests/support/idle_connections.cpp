/*
 * Opens TCP connections to a loopback port that never send anything, watches for the server to
 * close them, and temporarily lowers this process's soft limit on open descriptors.
 * IdleConnections owns its sockets and closes them on destruction; wait_until_closed polls the
 * ones still open until each ends or the deadline passes. ScopedDescriptorLimit records the soft
 * limit on construction and restores it on destruction, leaving the hard limit alone.
 */
#include "support/idle_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnis::test {

IdleConnections::IdleConnections(std::uint16_t port, std::size_t count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stops at the first socket or connect failure without throwing, so size() can be less than
    // count.
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        fds_.push_back(fd);
    }
}

IdleConnections::~IdleConnections() {
    for (const int fd : fds_) {
        ::close(fd);
    }
}

std::size_t IdleConnections::wait_until_closed(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // closed marks which sockets were already counted, so each one adds to count once.
    std::vector<bool> closed(fds_.size(), false);
    std::size_t count = 0;
    while (count < fds_.size()) {
        std::vector<pollfd> open;
        std::vector<std::size_t> index;
        // Each pass rebuilds the poll set from the sockets not yet closed; index maps a pollfd
        // slot back to its position in fds_.
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            if (!closed[i]) {
                open.push_back({fds_[i], POLLIN, 0});
                index.push_back(i);
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // A time-out or an interrupted poll both loop back, and the deadline check above ends the
        // wait.
        if (::poll(open.data(), open.size(), static_cast<int>(left.count())) <= 0) {
            continue;
        }
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (open[k].revents == 0) {
                continue;
            }
            char byte = 0;
            // A zero read (orderly close) or any negative result counts the socket as closed; a
            // received byte leaves it counted as open.
            const ssize_t got = ::recv(open[k].fd, &byte, 1, MSG_DONTWAIT);
            if (got <= 0) {
                closed[index[k]] = true;
                ++count;
            }
        }
    }
    return count;
}

ScopedDescriptorLimit::ScopedDescriptorLimit(std::uint64_t soft) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    saved_soft_ = limit.rlim_cur;
    hard_ = limit.rlim_max;
    // setrlimit rejects a soft value above the hard one, so it is clamped: asking for 1000000
    // under a hard limit of 524288 sets 524288.
    limit.rlim_cur = soft < hard_ ? soft : hard_;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

ScopedDescriptorLimit::~ScopedDescriptorLimit() {
    // Re-reads the current limits so that only the soft value is put back.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = saved_soft_;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::uint64_t ScopedDescriptorLimit::hard() const {
    return hard_;
}

std::uint64_t soft_descriptor_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

} // namespace varnis::test
