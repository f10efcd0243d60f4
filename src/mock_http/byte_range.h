#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace varnis::mock_http {

// The single range "bytes=FIRST-" or "bytes=FIRST-LAST" of a file of
// `file_length` bytes as (first, last), last inclusive and lowered to the
// file's end; nullopt for anything else (suffix ranges, lists, a first byte
// past the end, first above last), which is answered with the whole file.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
parse_range_header(std::string_view value, std::uint64_t file_length);

} // namespace varnis::mock_http
