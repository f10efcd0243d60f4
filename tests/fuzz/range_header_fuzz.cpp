/*
 * Checks that any range parse_range_header accepts lies inside the file, with first <= second <
 * length.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mock_http/byte_range.h"

// The first eight bytes pick the file length, the rest is the header value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t length = 0;
    // Inputs shorter than eight bytes fill only part of length and leave the rest zero; the header
    // value is then empty.
    const std::size_t head = size < sizeof length ? size : sizeof length;
    std::memcpy(&length, data, head);
    const std::string_view value(reinterpret_cast<const char*>(data) + head, size - head);
    // With a file length of 0 no range can pass the check, so every header must be refused for an
    // empty file.
    for (const std::uint64_t file_length : {length, std::uint64_t{1000}, std::uint64_t{0}}) {
        if (const auto range = varnis::mock_http::parse_range_header(value, file_length)) {
            if (range->first > range->second || range->second >= file_length) {
                std::abort();
            }
        }
    }
    return 0;
}
