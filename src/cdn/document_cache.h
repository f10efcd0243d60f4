#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
// reads the cache file, which must pass `check` as well. `check` maps the
// text to Result<T>.
template <typename Check>
auto load_cached(const CachedDocumentRequest& request, Check&& check)
    -> Result<CachedRecord<typename std::invoke_result_t<Check&, const std::string&>::value_type>> {
    using Record = typename std::invoke_result_t<Check&, const std::string&>::value_type;
    const auto& [base, name, offline, fallback, cache_dir] = request;
    if (!offline) {
        if (auto text =
                fetch_text({.base = base, .relative_path = name, .local_fallback = fallback})) {
            auto record = VARNIS_TRY(check(std::as_const(*text)));
            store_cached_document(cache_dir, name, *text);
            return CachedRecord<Record>{std::move(record), false};
        }
    }
    const auto cached = read_cached_document(cache_dir, name);
    if (!cached) {
        return fail("CDN недоступен, офлайн-кэш {} отсутствует", name);
    }
    return CachedRecord<Record>{VARNIS_TRY(check(*cached)), true};
}

} // namespace varnis
