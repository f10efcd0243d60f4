#pragma once

#include <string>
#include <string_view>

#include "core/error_message.h"

namespace varnis {

struct FetchTextRequest {
    std::string_view base = {};
    std::string_view relative_path = {};
    // A failed fetch is answered from the file of that name in the mock
    // directory when it can be read as UTF-8.
    bool local_fallback = false;
};

// Fetches the document `relative_path` from the content server at `base`
// (one request, no retries; see get_document). Blocks; commands call it
// from their task.
//
// Errors: "Не удалось создать HTTP-клиент", "CDN недоступен: {path}",
// "Ошибка чтения CDN: {path}".
Result<std::string> fetch_text(const FetchTextRequest& request);

} // namespace varnis
