#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace varnis::test {

// A TCP proxy on a free loopback port in front of a server on another
// loopback port, which a test switches between forwarding and refusing, as a
// server that goes down and comes back. Refusing closes the listening socket,
// so a connect fails at once ("Connection refused"), and cuts every
// connection made through it; forwarding listens on the same port again.
class SwitchingProxy {
public:
    explicit SwitchingProxy(std::uint16_t target_port);
    ~SwitchingProxy();
    SwitchingProxy(const SwitchingProxy&) = delete;
    SwitchingProxy& operator=(const SwitchingProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;

    // Each returns once the switch is done: a connect made after refuse()
    // returned is refused, one made after forward() returned is forwarded.
    void refuse();
    void forward();

    // Connections forwarded so far.
    std::size_t forwarded() const;

private:
    struct Link;

    void switch_to(bool listening);
    void run();
    bool listen_again();
    void accept_one();
    void cut_links();
    void reap_links();

    const std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    // Readable when a switch or the end is asked for: wakes the acceptor.
    int wake_pipe_[2] = {-1, -1};

    mutable std::mutex mutex_;
    std::condition_variable switched_;
    bool want_listening_ = true;
    bool listening_ = true;
    bool stopping_ = false;
    bool relisten_failed_ = false;
    std::size_t forwarded_ = 0;

    // Only the acceptor's thread touches these.
    std::list<std::unique_ptr<Link>> links_;
    std::thread acceptor_;
};

} // namespace varnis::test
