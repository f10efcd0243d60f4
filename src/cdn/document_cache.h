#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cdn/document_spool.h"
#include "cdn/fetch_text.h"
#include "core/error_message.h"

namespace varnis {

// The cache directory of a content server: `root` joined with the SHA-256 (64
// lower-case hex digits) of `base` without its trailing slashes. Creates
// nothing.
std::filesystem::path cache_for_base(const std::filesystem::path& root, std::string_view base);

// The cached text of `name`, when the file exists and is valid UTF-8.
std::optional<std::string> read_cached_document(const std::filesystem::path& cache_dir,
                                                std::string_view name);

// Replaces the cache file `name` atomically, creating the directory first,
// unless it holds these bytes already; failures are ignored, the cache is
// only a convenience.
void store_cached_document(const std::filesystem::path& cache_dir, std::string_view name,
                           std::string_view text);

template <typename T> struct CachedRecord {
    T record;
    // True when the record was made from the cache file.
    bool from_cache = false;
};

struct CachedDocumentRequest {
    std::string_view base = {};
    std::string_view name = {};
    // Reads only the cache, sending no request.
    bool offline = false;
    // As `FetchTextRequest::local_fallback`.
    bool local_fallback = false;
    std::filesystem::path cache_dir = {};
};

// The one cache rule of fetched documents. Unless `offline`, the document is
// fetched: a text that passes `check` is cached and used, one that fails is
// refused without looking at the cache. Only a failed fetch (or offline mode)
// reads the cache file, which must pass `check` as well; a document too long
// to take is no failed fetch, and fails with its own message. `check` maps
// the text to Result<T>.
template <typename Check>
auto load_cached(const CachedDocumentRequest& request, Check&& check)
    -> Result<CachedRecord<typename std::invoke_result_t<Check&, const std::string&>::value_type>> {
    using Record = typename std::invoke_result_t<Check&, const std::string&>::value_type;
    const auto& [base, name, offline, fallback, cache_dir] = request;
    if (!offline) {
        auto text =
            fetch_document({.base = base, .relative_path = name, .local_fallback = fallback});
        if (text) {
            auto record = VARNIS_TRY(check(std::as_const(*text)));
            store_cached_document(cache_dir, name, *text);
            return CachedRecord<Record>{std::move(record), false};
        }
        if (!text.error().cache_may_answer()) {
            return std::unexpected(std::move(text.error().message));
        }
    }
    const auto cached = read_cached_document(cache_dir, name);
    if (!cached) {
        return fail("CDN недоступен, офлайн-кэш {} отсутствует", name);
    }
    return CachedRecord<Record>{VARNIS_TRY(check(*cached)), true};
}

// A check of a document read from its file, or from memory when no disk
// would keep a fetched one.
using DocumentBodyCheck = std::function<Result<void>(const DocumentBody&)>;

// The same rule for a document that may be too large to hold in memory (a
// game's manifest): the body goes to disk as it arrives, beside the cache
// file (DocumentSpool: elsewhere, or into memory, when that cannot be
// written), `check` reads it from there, and a document that passes
// replaces the cache file unless that holds the same bytes. A cache that
// cannot be written is passed over, never the fetched document. As for
// load_cached, a body that is not UTF-8 is checked with U+FFFD in place of
// its bad bytes, and a cache file that is not UTF-8 counts as missing. The
// value says whether the cache file was used.
FetchResult<bool> load_cached_file(const CachedDocumentRequest& request,
                                   const DocumentBodyCheck& check);

// load_cached_file with a check that maps the document to Result<T>.
template <typename Check>
auto load_cached_record_file(const CachedDocumentRequest& request, Check&& check) -> FetchResult<
    CachedRecord<typename std::invoke_result_t<Check&, const DocumentBody&>::value_type>> {
    using Record = typename std::invoke_result_t<Check&, const DocumentBody&>::value_type;
    std::optional<Record> record;
    const auto from_cache =
        load_cached_file(request, [&](const DocumentBody& body) -> Result<void> {
            record = VARNIS_TRY(check(body));
            return {};
        });
    if (!from_cache) {
        return std::unexpected(from_cache.error());
    }
    return CachedRecord<Record>{std::move(*record), *from_cache};
}

} // namespace varnis
