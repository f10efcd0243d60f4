/*
 * Reads the parts of an HTTP request head the local server uses, and turns the target into a
 * decoded relative path for is_forbidden_path to screen before any file lookup.
 */
#include "mock_http/request_head.h"

#include <vector>

#include "core/ascii_case.h"
#include "core/sha256.h"
#include "core/utf8.h"

namespace varnis::mock_http {

RequestHead parse_request_head(std::string_view bytes) {
    const std::string text = to_utf8_lossy(bytes);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Splits on "\n" and drops a "\r" only before a newline, so a last piece with no newline keeps
    // its "\r". The views point into `text` and must not outlive this call.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_newline = end != std::string::npos;
        if (!has_newline) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        if (has_newline && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }

    RequestHead head;
    const auto words = split_unicode_whitespace(lines.empty() ? std::string_view{} : lines.front());
    head.method = !words.empty() ? std::string(words[0]) : "GET";
    head.target = words.size() > 1 ? std::string(words[1]) : "/";
    // The loop stops at the first empty line, so no body bytes are read as headers. A later Range
    // header overwrites an earlier one.
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = strip_unicode_whitespace(lines[i].substr(0, colon));
        if (equals_ignoring_ascii_case(name, "range")) {
            head.range = std::string(strip_unicode_whitespace(lines[i].substr(colon + 1)));
        }
    }
    return head;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%", so a trailing "%4" stays literal. "%2e%2e" decodes
        // to "..", which is why the forbidden check runs on the decoded path.
        if (text[i] == '%' && text.size() - i >= 3) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return to_utf8_lossy(bytes);
}

std::string request_file_path(std::string_view target) {
    // Without a "?", find gives npos and the whole target is kept.
    target = target.substr(0, target.find('?'));
    // All leading slashes go, so "//etc" becomes "etc", which is joined under the served folders.
    while (target.starts_with('/')) {
        target.remove_prefix(1);
    }
    return percent_decode(target);
}

bool is_forbidden_path(std::string_view decoded_path) {
    return decoded_path.find("..") != std::string_view::npos || decoded_path.starts_with('/');
}

} // namespace varnis::mock_http
