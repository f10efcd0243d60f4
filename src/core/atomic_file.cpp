#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace varnis {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

fs::path temporary_beside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.parent_path() / fmt::format(".{}.tmp-{}-{}", path.filename().string(), ::getpid(),
                                            counter.fetch_add(1, std::memory_order_relaxed));
}

} // namespace

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
    const fs::path temp = temporary_beside(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return last_error();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const auto ec = last_error();
            ::close(fd);
            ::unlink(temp.c_str());
            return ec;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const auto sync_error = last_error();
    if (::close(fd) != 0 || !synced) {
        const auto ec = synced ? last_error() : sync_error;
        ::unlink(temp.c_str());
        return ec;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const auto ec = last_error();
        ::unlink(temp.c_str());
        return ec;
    }
    return {};
}

std::string os_error_text(int errno_value) {
    return fmt::format("{} (os error {})", std::strerror(errno_value), errno_value);
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

} // namespace varnis
