#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnis::test {

struct ScriptedRequest {
    // Everything up to and including the empty line.
    std::string head;
    std::string method;
    std::string target; // as on the request line
    std::vector<std::pair<std::string, std::string>> headers;
    // The Range header's value; the download tests ask for it on every request.
    std::optional<std::string> range;

    // The first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// `head` runs up to and including the empty line.
ScriptedRequest parse_request_head(std::string head);

// The first byte of a "bytes=N-" range, 0 without one.
std::uint64_t range_start(const ScriptedRequest& request);

} // namespace varnis::test
