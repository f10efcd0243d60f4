#include "cdn/document_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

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

} // namespace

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
