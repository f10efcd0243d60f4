/*
 * Opens a path for reading and checks with fstat on the open descriptor, not on the path, that it
 * is a regular file; read_whole_file then reads such a file to its end.
 */
#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/posix_io.h"
#include "core/unique_fd.h"

namespace varnis {

UniqueFd open_regular_file_for_reading(const std::filesystem::path& path) {
    auto fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!fd) {
        return UniqueFd();
    }
    const auto info = sys::fstat(fd->get());
    if (!info || !S_ISREG(info->st_mode)) {
        return UniqueFd();
    }
    return std::move(*fd);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Anything but a regular file (a folder, a device) reads as absent.
    const UniqueFd fd = open_regular_file_for_reading(path);
    if (!fd) {
        return std::nullopt;
    }
    const auto info = sys::fstat(fd.get());
    if (!info) {
        return std::nullopt;
    }
    std::string bytes;
    // st_size only sizes the reservation; the loop reads until end of file.
    bytes.reserve(static_cast<std::size_t>(info->st_size));
    char buffer[65536];
    for (;;) {
        const auto n = sys::read(fd.get(), buffer, sizeof buffer);
        // A failed read discards the bytes read so far.
        if (!n) {
            return std::nullopt;
        }
        if (*n == 0) {
            return bytes;
        }
        bytes.append(buffer, *n);
    }
}

} // namespace varnis
