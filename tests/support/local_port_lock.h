#pragma once

#include <cstdint>
#include <string>

namespace varnis::test {

// Held by every test that needs the local content server's fixed port 18765.
// Such tests run in a network namespace of their own when the machine allows
// it (tests/support/private_network.sh), where the port is theirs; otherwise
// they take turns across test processes and runs through a lock file. Either
// way the port must then be free: when something else holds it, the test
// fails naming the holder rather than talking to it.
class LocalServerPortLock {
public:
    LocalServerPortLock();
    ~LocalServerPortLock();
    LocalServerPortLock(const LocalServerPortLock&) = delete;
    LocalServerPortLock& operator=(const LocalServerPortLock&) = delete;

private:
    int fd_ = -1;
};

// Who listens on 127.0.0.1:port, as "pid N (name)" for every process found,
// or "an unknown process" when none can be seen (another user's, say).
std::string loopback_port_holder(std::uint16_t port);

} // namespace varnis::test
