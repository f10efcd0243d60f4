#include "cdn/document_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "cdn/base_address.h"
#include "cdn/local_document.h"
#include "core/atomic_file.h"
#include "core/sha256.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// True when `path` is a regular file holding exactly `text`. A large
// manifest is fetched unchanged at nearly every start, and writing and
// flushing it again would cost more than reading it.
bool holds_exactly(const fs::path& path, std::string_view text) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) ||
        fs::file_size(path, ec) != text.size() || ec) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::array<char, 64 * 1024> buffer;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t want = std::min(buffer.size(), text.size() - at);
        in.read(buffer.data(), static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(in.gcount()) != want ||
            std::memcmp(buffer.data(), text.data() + at, want) != 0) {
            return false;
        }
        at += want;
    }
    return in.peek() == std::ifstream::traits_type::eof();
}

// True when the two regular files hold the same bytes.
bool same_contents(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || !fs::is_regular_file(fs::symlink_status(b, ec)) || fs::file_size(b, ec) != size ||
        ec) {
        return false;
    }
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    // On the heap: a thread's stack keeps the pages it touched after the
    // thread is gone.
    std::vector<char> buffer_a(64 * 1024);
    std::vector<char> buffer_b(buffer_a.size());
    for (std::uintmax_t at = 0; at < size;) {
        const auto want =
            static_cast<std::streamsize>(std::min<std::uintmax_t>(buffer_a.size(), size - at));
        in_a.read(buffer_a.data(), want);
        in_b.read(buffer_b.data(), want);
        if (in_a.gcount() != want || in_b.gcount() != want ||
            std::memcmp(buffer_a.data(), buffer_b.data(), static_cast<std::size_t>(want)) != 0) {
            return false;
        }
        at += static_cast<std::uintmax_t>(want);
    }
    return true;
}

} // namespace

FetchResult<bool> load_cached_file(const CachedDocumentRequest& request,
                                   const DocumentBodyCheck& check) {
    const auto& [base, name, offline, fallback, cache_dir] = request;
    const auto cache_file = document_path_in(cache_dir, name);
    if (!offline) {
        if (cache_file) {
            std::error_code ec;
            fs::create_directories(cache_dir, ec);
        }
        DocumentSpool spool(cache_file);
        auto fetched = fetch_document_file(
            {.base = base, .relative_path = name, .local_fallback = fallback}, spool);
        if (fetched) {
            // A large document takes a while both to check and to reach the
            // disk, and neither needs the other: the copy is compared with
            // the cached one and flushed on a thread of its own meanwhile.
            bool replaces = false;
            const auto prepare = [&] {
                replaces = !same_contents(spool.file_path(), *cache_file) && !spool.flush();
            };
            std::optional<std::jthread> preparing;
            if (spool.beside_cache()) {
                try {
                    preparing.emplace(prepare);
                } catch (const std::system_error&) {
                    prepare();
                }
            }
            auto checked = check(spool.body());
            preparing.reset();
            if (!checked) {
                return std::unexpected(FetchFailure{std::move(checked.error())});
            }
            if (replaces) {
                // A failed write only loses the offline copy.
                (void)spool.commit();
            }
            return false;
        }
        if (!fetched.error().cache_may_answer()) {
            return std::unexpected(std::move(fetched.error()));
        }
    }
    std::error_code ec;
    if (cache_file && fs::is_regular_file(*cache_file, ec) && is_valid_utf8_file(*cache_file)) {
        if (auto checked = check(DocumentBody(*cache_file)); !checked) {
            return std::unexpected(FetchFailure{std::move(checked.error())});
        }
        return true;
    }
    return std::unexpected(
        FetchFailure{ErrorMessage{fmt::format("CDN недоступен, офлайн-кэш {} отсутствует", name)}});
}

fs::path cache_for_base(const fs::path& root, std::string_view base) {
    return root / sha256_hex(strip_trailing_slashes(base));
}

std::optional<std::string> read_cached_document(const fs::path& cache_dir, std::string_view name) {
    return read_local_document(cache_dir, name);
}

void store_cached_document(const fs::path& cache_dir, std::string_view name,
                           std::string_view text) {
    const auto path = document_path_in(cache_dir, name);
    if (!path) {
        return;
    }
    if (holds_exactly(*path, text)) {
        return;
    }
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    // The document is already fetched; a failed write only loses the
    // offline copy.
    (void)write_file_atomically(*path, text);
}

} // namespace varnis
