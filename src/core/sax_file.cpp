/*
 * Reads a regular file into one reusable buffer for the SAX iterator. refill moves any unread
 * bytes to the front and reads the next part after them. starts_with refills until the prefix
 * fits, without moving the read position. A read error or a NUL byte sets failed_, and from then
 * on refill returns false, so the iterator sees an end.
 */
#include "core/sax_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/posix_io.h"
#include "core/whole_file.h"

namespace varnis {

namespace {

constexpr std::size_t kPartBytes = 256 * 1024;

} // namespace

FileBytes::FileBytes(const std::filesystem::path& path) : fd_(open_regular_file_for_reading(path)) {
    if (fd_) {
        if (const auto info = sys::fstat(fd_.get())) {
            // If fstat fails, size_ stays 0 and the buffer gets its smallest size.
            size_ = static_cast<std::size_t>(info->st_size);
        }
    }
}

bool FileBytes::refill() {
    if (!fd_ || failed_) {
        return false;
    }
    if (buffer_.empty()) {
        // A 100-byte file gets a 101-byte buffer, an empty file gets 1, and anything of 256 KiB or
        // more gets 256 KiB.
        buffer_.resize(std::clamp<std::size_t>(size_ + 1, 1, kPartBytes));
    }
    // Bytes not yet handed out stay in front (only after starts_with).
    const std::size_t kept = length_ - at_;
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(length_), buffer_.begin());
    at_ = 0;
    length_ = kept;
    const auto n = sys::read(fd_.get(), buffer_.data() + length_, buffer_.size() - length_);
    if (!n) {
        failed_ = true;
        return false;
    }
    if (std::memchr(buffer_.data() + length_, '\0', *n) != nullptr) {
        failed_ = true;
        return false;
    }
    length_ += *n;
    return length_ > at_;
}

bool FileBytes::starts_with(std::string_view prefix) {
    while (length_ - at_ < prefix.size()) {
        const std::size_t before = length_;
        // A refill that adds no bytes means end of file or failure; without this test a file
        // shorter than the prefix would loop forever.
        if (!refill() || length_ == before) {
            break;
        }
    }
    return std::string_view(buffer_.data() + at_, length_ - at_).starts_with(prefix);
}

} // namespace varnis
