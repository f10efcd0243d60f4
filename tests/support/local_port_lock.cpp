/*
 * Makes tests that need the fixed content-server port take turns, and checks that the port is free
 * before they run. Outside a private network namespace, the constructor takes an exclusive flock
 * on a shared file in /tmp, blocking until other test processes let go, and keeps the descriptor
 * for the object's lifetime; closing it in the destructor releases the lock. In either case it
 * then trial-binds the port and, when that fails, looks the listener up through /proc to name it
 * in the exception.
 */
#include "support/local_port_lock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "core/posix_io.h"

namespace varnis::test {

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 18765;

// Only the exact value "1" skips the lock file.
bool in_private_network() {
    const char* value = std::getenv("VARNIS_PRIVATE_NETWORK");
    return value != nullptr && std::string_view(value) == "1";
}

bool port_is_free(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Socket inodes listening on the port, from /proc/net/tcp.
std::set<std::string> listening_inodes(std::uint16_t port) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    // /proc/net/tcp writes the local address as hex IP, a colon and four uppercase hex digits of
    // the port, so 18765 matches ":494D".
    const std::string local_suffix = fmt::format(":{:04X}", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // State 0A is LISTEN; the inode is wrapped as "socket:[N]" because that is how
        // /proc/PID/fd links read.
        if (state == "0A" && local.ends_with(local_suffix)) {
            inodes.insert("socket:[" + inode + "]");
        }
    }
    return inodes;
}

} // namespace

std::string loopback_port_holder(std::uint16_t port) {
    const auto inodes = listening_inodes(port);
    std::string holders;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename();
        // Only the numeric entries under /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code fd_ec;
        // A process whose fd folder cannot be read, such as another user's, yields no entries
        // through fd_ec and is passed over.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (inodes.contains(fs::read_symlink(fd.path(), link_ec).string())) {
                std::string name;
                std::getline(std::ifstream(process.path() / "comm"), name);
                holders += (holders.empty() ? "" : ", ") + fmt::format("pid {} ({})", pid, name);
                // One matching descriptor is enough to name a process.
                break;
            }
        }
    }
    return holders.empty() ? "an unknown process" : holders;
}

LocalServerPortLock::LocalServerPortLock() {
    if (!in_private_network()) {
        // Every test process opens the same path, so the flock below makes them take turns.
        fd_ = ::open("/tmp/varnis-test-port-18765.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open the port lock file");
        }
        // Blocks until the process now holding the lock releases it.
        if (sys::flock(fd_, LOCK_EX)) {
            ::close(fd_);
            throw std::runtime_error("cannot lock the port lock file");
        }
    }
    if (!port_is_free(kPort)) {
        const std::string holder = loopback_port_holder(kPort);
        // The destructor does not run when the constructor throws, so the lock is given up here.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw std::runtime_error(fmt::format(
            "127.0.0.1:{} is held by {}; this test needs the port free", kPort, holder));
    }
}

LocalServerPortLock::~LocalServerPortLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace varnis::test
