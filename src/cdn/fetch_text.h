#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error_message.h"

namespace varnis {

class DocumentSpool;

struct FetchTextRequest {
    std::string_view base = {};
    std::string_view relative_path = {};
    // A failed fetch is answered from the file of that name in the mock
    // directory when it can be read as UTF-8.
    bool local_fallback = false;
};

// A fetch that failed: its message, and whether the server sent a document
// too long to take, or one that could be kept nowhere (no disk took it and
// memory ran out), which no cached or local copy may stand in for.
struct FetchFailure {
    ErrorMessage message;
    bool oversized = false;
    bool no_room = false;

    // Whether a cached copy may answer instead: the server was not reached
    // or sent nothing usable.
    bool cache_may_answer() const { return !oversized && !no_room; }
};

template <typename T> using FetchResult = std::expected<T, FetchFailure>;

// Fetches the document `relative_path` from the content server at `base`
// (one request, no retries; see get_document). Blocks; commands call it
// from their task. An oversized document is logged.
//
// Errors: "Не удалось создать HTTP-клиент", "CDN недоступен: {path}",
// "Ошибка чтения CDN: {path}", and for a document over kMaxDocumentBytes
// "Слишком большой документ CDN: {path} (больше {limit} МиБ)".
FetchResult<std::string> fetch_document(const FetchTextRequest& request);

// fetch_document's text or its message.
Result<std::string> fetch_text(const FetchTextRequest& request);

// The same for a document that may be large (download_document): it goes to
// `spool` as it arrives, or is copied there from the mock directory. The
// spool then holds UTF-8 text, U+FFFD in place of bad bytes (a body with any
// is read whole to be mended; none of ours has). The same errors, with
// kMaxLargeDocumentBytes as the limit, and for a document that can be kept
// nowhere "Недостаточно свободного места на диске: {path}", logged.
FetchResult<void> fetch_document_file(const FetchTextRequest& request, DocumentSpool& spool);

} // namespace varnis
