#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"
#include "mock_http/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = varnis::mock_http::percent_decode(text);
    // Decoding never lengthens plain bytes beyond their U+FFFD replacements
    // and always yields valid UTF-8.
    if (!varnis::is_valid_utf8(decoded) || decoded.size() > 3 * size) {
        std::abort();
    }
    return 0;
}
