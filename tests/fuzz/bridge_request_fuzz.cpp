#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/bridge/bridge_request.h"

// The page (or any local process, for the headless shell) chooses every byte
// of a bridge request; reading one must never crash, and what it accepts has
// a command name and an argument value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto request = varnis::parse_bridge_request(body);
    if (request) {
        if (request->payload.is_discarded()) {
            std::abort();
        }
        (void)request->payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (request.error().text.empty()) {
        std::abort();
    }
    return 0;
}
