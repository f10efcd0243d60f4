#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>

namespace varnis::test {

// 127.0.0.1:port as a socket address.
sockaddr_in loopback_address(std::uint16_t port);

// A port on 127.0.0.1 that was free a moment ago (bound, read, closed).
std::uint16_t free_loopback_port();

// Waits until something accepts connections on 127.0.0.1:port.
bool wait_for_loopback_port(std::uint16_t port, std::chrono::milliseconds timeout);

} // namespace varnis::test
