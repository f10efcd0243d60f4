#pragma once

namespace varnis::test {

// Held by every test that needs the local content server's fixed port 18765,
// across test processes and test runs on this machine, so they take turns.
class LocalServerPortLock {
public:
    LocalServerPortLock();
    ~LocalServerPortLock();
    LocalServerPortLock(const LocalServerPortLock&) = delete;
    LocalServerPortLock& operator=(const LocalServerPortLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace varnis::test
