#include "cdn/document_cache.h"

#include "core/sha256.h"

#include <array>
#include <system_error>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "cdn/base_address.h"
#include "cdn/local_document.h"
#include "core/atomic_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {} // namespace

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
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    // The document is already fetched; a failed write only loses the
    // offline copy.
    (void)write_file_atomically(*path, text);
}

} // namespace varnis
