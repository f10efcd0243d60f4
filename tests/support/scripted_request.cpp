/*
 * Parses a raw request head into method, target and header pairs that tests inspect. header() then
 * finds a name in any letter case, and range_start reads the first offset of a "bytes=" Range
 * value that the parser stored.
 */
#include "support/scripted_request.h"

#include <charconv>

#include "core/ascii_case.h"

namespace varnis::test {

namespace {

// Strips spaces and tabs from both ends and also drops a trailing carriage return.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<std::string> ScriptedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

ScriptedRequest parse_request_head(std::string head) {
    ScriptedRequest request;
    request.head = std::move(head);
    std::string_view rest = request.head;
    bool first = true;
    while (!rest.empty()) {
        // With no "\r\n" left, the remainder is taken as the final line and the loop ends after
        // it.
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        // The empty line ends the head, and anything after it is ignored.
        if (line.empty()) {
            break;
        }
        if (first) {
            first = false;
            // "GET /a HTTP/1.1" gives method "GET" and target "/a"; a line with no space becomes
            // the method alone, leaving target empty.
            const auto space = line.find(' ');
            request.method = std::string(line.substr(0, space));
            if (space != std::string_view::npos) {
                const auto target = line.substr(space + 1);
                request.target = std::string(target.substr(0, target.find(' ')));
            }
            continue;
        }
        const auto colon = line.find(':');
        // Lines without a colon are skipped, and only the first colon splits, so "Host: a:80"
        // gives the value "a:80".
        if (colon != std::string_view::npos) {
            request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
        }
    }
    request.range = request.header("Range");
    return request;
}

std::uint64_t range_start(const ScriptedRequest& request) {
    if (!request.range || !request.range->starts_with("bytes=")) {
        return 0;
    }
    std::uint64_t start = 0;
    const std::string_view value = std::string_view(*request.range).substr(6);
    // from_chars stops at the first non-digit, so "bytes=100-" gives 100; if no digits follow,
    // start stays 0.
    std::from_chars(value.data(), value.data() + value.size(), start);
    return start;
}

} // namespace varnis::test
