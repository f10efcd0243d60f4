#pragma once

#include <system_error>
#include <utility>

namespace varnis {

// The one owner of a file descriptor: closes it when it goes. Every
// descriptor the launcher opens lives in one of these, so none leaks on an
// early return and none is closed twice.
//
// close(2) is never retried: on Linux the descriptor is gone even when the
// call fails with EINTR, and a retry could close one that another thread
// has opened meanwhile.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (its failure ignored) and takes `fd`.
    // errno is kept, so a caller may still read the error of the call
    // before.
    void reset(int fd = -1) noexcept;

    // Closes now, for callers to whom a failed close is an error (a write
    // that the file system reports only then). Empty afterwards either way;
    // closing nothing succeeds.
    [[nodiscard]] std::error_code close() noexcept;

private:
    int fd_ = -1;
};

} // namespace varnis
