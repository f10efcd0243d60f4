#include "shell/bridge/bridge_request.h"

#include "core/strict_json.h"

namespace varnis {

Result<BridgeRequest> parse_bridge_request(std::string_view body) {
    // Any local process may post to the headless bridge and any page in the
    // window may call it: a request is bounded before a value is built, so a
    // deeply nested one cannot exhaust the stack.
    if (body.size() > kMaxBridgeRequestBytes) {
        return fail("malformed bridge request: larger than {} bytes", kMaxBridgeRequestBytes);
    }
    auto parsed_json = parse_json_value(
        body, {.duplicates = DuplicateKeys::LastWins, .max_depth = kMaxBridgeRequestDepth});
    if (!parsed_json) {
        return fail("malformed bridge request: {}", parsed_json.error());
    }
    nlohmann::json& request = *parsed_json;
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        return fail("malformed bridge request: expected {\"cmd\": NAME, \"args\": {...}}");
    }
    BridgeRequest parsed;
    parsed.name = request["cmd"].get<std::string>();
    if (const auto args = request.find("args"); args != request.end() && !args->is_null()) {
        parsed.payload = *args;
    }
    return parsed;
}

} // namespace varnis
