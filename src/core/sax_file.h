#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/unique_fd.h"

namespace varnis {

// The bytes of a regular file, read a part at a time into one buffer and
// handed to the JSON library's SAX reader as an input range: constant memory
// whatever the file's length, and far cheaper than the library's own reader
// of a FILE*, which makes a call per byte.
class FileBytes {
public:
    // Opens the regular file at `path` (non-blocking, so a FIFO planted at
    // the path cannot hang the reader); `opened()` is false when it is
    // missing, unreadable or anything else (a folder, a device).
    explicit FileBytes(const std::filesystem::path& path);

    bool opened() const { return static_cast<bool>(fd_); }
    // The file's length when it was opened.
    std::size_t size() const { return size_; }
    // The open file, for reads at given offsets (which leave this reader's
    // place as it was).
    int descriptor() const { return fd_.get(); }
    // A read failed (the bytes ended early), or the file holds a NUL byte,
    // which no JSON text has and which the JSON reader would take for the
    // end of the input.
    bool failed() const { return failed_; }
    // True when the file starts with `prefix`; reads nothing past the
    // first part.
    bool starts_with(std::string_view prefix);

    // The reader takes a byte at a time through the iterator, so its steps
    // are inlined even where nothing else is (the sanitizer build).
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        explicit Iterator(FileBytes* bytes) : bytes_(bytes) {}

        [[gnu::always_inline]] reference operator*() const { return bytes_->buffer_[bytes_->at_]; }
        [[gnu::always_inline]] Iterator& operator++() {
            ++bytes_->at_;
            return *this;
        }
        void operator++(int) { ++*this; }
        // Only an end is compared with: any position equals the end once
        // the file is used up.
        [[gnu::always_inline]] bool operator==(const Iterator& other) const {
            return at_end() == other.at_end();
        }

    private:
        [[gnu::always_inline]] bool at_end() const {
            return bytes_ == nullptr || bytes_->exhausted();
        }
        FileBytes* bytes_ = nullptr;
    };

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(); }

private:
    [[gnu::always_inline]] bool exhausted() { return at_ == length_ && !refill(); }
    // Reads the next part; false at the end of the file or on a failure.
    bool refill();

    UniqueFd fd_;
    std::size_t size_ = 0;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t length_ = 0;
    bool failed_ = false;
};

// Feeds the JSON document in `path` to `handler` as it is read, so a large
// record is never whole in memory. False when the file cannot be read, is not
// one JSON document (the library skips a leading byte-order mark) or the
// handler refused it; a library exception counts as refused.
template <typename Handler>
bool parse_json_file(const std::filesystem::path& path, Handler& handler,
                     bool refuse_byte_order_mark) {
    FileBytes bytes(path);
    if (!bytes.opened() || (refuse_byte_order_mark && bytes.starts_with("\xEF\xBB\xBF"))) {
        return false;
    }
    try {
        return nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &handler,
                                         nlohmann::json::input_format_t::json, true) &&
               !bytes.failed();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace varnis
