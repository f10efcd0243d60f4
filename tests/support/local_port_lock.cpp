#include "support/local_port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace varnis::test {

LocalServerPortLock::LocalServerPortLock() {
    fd_ = ::open("/tmp/varnis-test-port-18765.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open the port lock file");
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot lock the port lock file");
        }
    }
}

LocalServerPortLock::~LocalServerPortLock() {
    ::close(fd_);
}

} // namespace varnis::test
