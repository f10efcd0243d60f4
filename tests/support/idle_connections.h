#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnis::test {

// Connections to 127.0.0.1:port that send nothing, as idle or stalled
// clients do. Closed when the object goes.
class IdleConnections {
public:
    IdleConnections(std::uint16_t port, std::size_t count);
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // How many were connected.
    std::size_t size() const { return fds_.size(); }

    // Waits until the server has closed every one (end of stream); how many
    // it closed by then.
    std::size_t wait_until_closed(std::chrono::milliseconds timeout) const;

private:
    std::vector<int> fds_;
};

// Lowers the soft limit of open descriptors for the scope (the hard limit
// stays), as a usual desktop session starts programs.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(std::uint64_t soft);
    ~ScopedDescriptorLimit();
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

    std::uint64_t hard() const;

private:
    std::uint64_t saved_soft_ = 0;
    std::uint64_t hard_ = 0;
};

std::uint64_t soft_descriptor_limit();

} // namespace varnis::test
