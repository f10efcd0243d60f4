#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error_message.h"

namespace varnis {

// One call from the page as both shells carry it: the text
// {"cmd": NAME, "args": {...}}.
struct BridgeRequest {
    std::string name;
    nlohmann::json payload = nlohmann::json::object();
};

// Limits of one request's text: bytes, and nesting of arrays and objects.
inline constexpr std::size_t kMaxBridgeRequestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxBridgeRequestDepth = 128;

Result<BridgeRequest> parse_bridge_request(std::string_view body);

} // namespace varnis
