#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnis {

// Replaces every invalid UTF-8 sequence by U+FFFD, one replacement per
// maximal invalid subpart (the WHATWG / Unicode "best practice" rule).
std::string to_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;
};

// Decodes the code point at the start of `bytes`; nullopt for an invalid or
// truncated sequence (then exactly one byte should be treated as invalid).
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes);

// Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// The words of `text` between runs of Unicode white space; invalid bytes
// belong to words.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// `text` without the Unicode white space at either end. Invalid bytes are not
// white space and stop the trimming.
std::string_view strip_unicode_whitespace(std::string_view text);

} // namespace varnis
