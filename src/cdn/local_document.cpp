#include "cdn/local_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/utf8.h"

namespace varnis {

namespace fs = std::filesystem;

std::optional<fs::path> document_path_in(const fs::path& directory, std::string_view name) {
    if (name.empty() || name.starts_with('/') || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return directory / fs::path(std::string(name));
}

namespace {

// The whole regular file; nullopt on any error. Opened without blocking so a
// FIFO under that name cannot stall the caller.
std::optional<std::string> read_regular_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace();
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                text.reset();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

} // namespace

std::optional<std::string> read_local_document(const fs::path& directory, std::string_view name) {
    const auto path = document_path_in(directory, name);
    if (!path) {
        return std::nullopt;
    }
    auto text = read_regular_file(*path);
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace varnis
