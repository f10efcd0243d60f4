#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnis::mock_http {

// What the local server reads of a request: only its first read is seen.
struct RequestHead {
    // "GET" when the request line is blank; compared with its exact case.
    std::string method;
    // "/" when the request line has no second word.
    std::string target;
    // The trimmed value of the last "Range" header (name in any case).
    std::optional<std::string> range;
};

// Reads the request line and the headers up to the first empty line, from
// bytes decoded as UTF-8 with U+FFFD for invalid sequences. Never fails.
RequestHead parse_request_head(std::string_view bytes);

// "%XX" with two hex digits becomes that byte; everything else, "+"
// included, stays. The result is decoded as UTF-8 with U+FFFD replacements.
std::string percent_decode(std::string_view text);

// The target without its query and leading slashes, percent-decoded: the
// path of the file relative to the served folders.
std::string request_file_path(std::string_view target);

// True for a decoded path that could leave the served folders: one holding
// ".." anywhere or beginning with "/".
bool is_forbidden_path(std::string_view decoded_path);

} // namespace varnis::mock_http
