/*
 * Turns a failed download into a FetchFailure whose message names the document. fetch_document
 * keeps the whole body in memory, fetch_text keeps only the failure's message, and
 * fetch_document_file streams a large body into a DocumentSpool. Both fetchers try the local copy
 * when asked, except after TooLarge or NoRoom.
 */
#include "cdn/fetch_text.h"

#include <fmt/format.h>

#include "cdn/base_address.h"
#include "cdn/document_spool.h"
#include "cdn/http_document.h"
#include "cdn/local_document.h"
#include "core/log.h"
#include "core/utf8.h"

namespace varnis {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// max_bytes only enters the TooLarge message, in whole MiB rounded down: 1572864 bytes shows as 1.
FetchFailure failure(DocumentFailure cause, const FetchTextRequest& request, const std::string& url,
                     std::size_t max_bytes) {
    switch (cause) {
    case DocumentFailure::NoClient:
        return {ErrorMessage{"Не удалось создать HTTP-клиент"}};
    case DocumentFailure::ReadFailed:
        return {ErrorMessage{fmt::format("Ошибка чтения CDN: {}", request.relative_path)}};
    case DocumentFailure::TooLarge:
        log_error(
            fmt::format("Refused {}: the document is larger than {} MiB", url, max_bytes / kMiB));
        return {ErrorMessage{fmt::format("Слишком большой документ CDN: {} (больше {} МиБ)",
                                         request.relative_path, max_bytes / kMiB)},
                true};
    case DocumentFailure::NoRoom:
        log_error(fmt::format("Could not keep {}: no room on disk or in memory", url));
        return {ErrorMessage{fmt::format("Недостаточно свободного места на диске: {}",
                                         request.relative_path)},
                false, true};
    // Unavailable, and any value the switch does not name, ends in the generic unreachable-CDN
    // message.
    case DocumentFailure::Unavailable:
        break;
    }
    return {ErrorMessage{fmt::format("CDN недоступен: {}", request.relative_path)}};
}

} // namespace

FetchResult<std::string> fetch_document(const FetchTextRequest& request) {
    const std::string url = join_url(request.base, request.relative_path);
    auto fetched = get_document(url);
    if (fetched) {
        return std::move(*fetched);
    }
    if (request.local_fallback && fetched.error() != DocumentFailure::TooLarge &&
        fetched.error() != DocumentFailure::NoRoom) {
        if (auto local = read_local_document(resolve_mock_dir(), request.relative_path)) {
            return std::move(*local);
        }
    }
    return std::unexpected(failure(fetched.error(), request, url, kMaxDocumentBytes));
}

Result<std::string> fetch_text(const FetchTextRequest& request) {
    auto fetched = fetch_document(request);
    if (!fetched) {
        return std::unexpected(std::move(fetched.error().message));
    }
    return std::move(*fetched);
}

FetchResult<void> fetch_document_file(const FetchTextRequest& request, DocumentSpool& spool) {
    const std::string url = join_url(request.base, request.relative_path);
    const auto fetched = download_document(url, spool);
    if (fetched && fetched->valid_utf8) {
        return {};
    }
    // A body that is not valid UTF-8 is read back whole, the spool is emptied, and the text is
    // written again with its bad bytes replaced by to_utf8_lossy; any failed step reports
    // ReadFailed.
    if (fetched) {
        const auto bytes = spool.read();
        if (bytes && spool.restart() && spool.write(to_utf8_lossy(*bytes))) {
            return {};
        }
        // The limit only shows in the TooLarge message, so ReadFailed passes 0.
        return std::unexpected(failure(DocumentFailure::ReadFailed, request, url, 0));
    }
    if (request.local_fallback && fetched.error() != DocumentFailure::TooLarge &&
        fetched.error() != DocumentFailure::NoRoom) {
        // A file of the developer's own: small, and read whole.
        const auto local = read_local_document(resolve_mock_dir(), request.relative_path);
        // restart drops whatever the failed download left in the spool before the local copy goes
        // in.
        if (local && spool.restart() && spool.write(*local)) {
            return {};
        }
    }
    // The message names the large-document limit, not kMaxDocumentBytes.
    return std::unexpected(failure(fetched.error(), request, url, kMaxLargeDocumentBytes));
}

} // namespace varnis
