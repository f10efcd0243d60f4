/*
 * Checks that parse_request_head gives a non-empty, valid UTF-8 method and target for any bytes,
 * and that a path which is not forbidden is relative and free of "..".
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"
#include "mock_http/byte_range.h"
#include "mock_http/content_type.h"
#include "mock_http/request_head.h"

// Everything the local server derives from the bytes of one request before
// it touches the file system.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnis::mock_http;
    const auto head = parse_request_head({reinterpret_cast<const char*>(data), size});
    if (head.method.empty() || head.target.empty() || !varnis::is_valid_utf8(head.method) ||
        !varnis::is_valid_utf8(head.target)) {
        std::abort();
    }
    const std::string path = request_file_path(head.target);
    if (!is_forbidden_path(path)) {
        if (path.starts_with('/') || path.find("..") != std::string::npos) {
            std::abort();
        }
        (void)content_type_for(path);
    }
    // The range header is parsed against a 1 MiB file only to catch crashes.
    if (head.range) {
        (void)parse_range_header(*head.range, 1 << 20);
    }
    return 0;
}
