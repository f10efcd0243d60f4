/*
 * Looks up and inflates the embedded front-end files, and maps request paths and keys to what the
 * shells serve. find makes a single probe into the perfect-hash index, and read uses find to
 * decompress the entry's Brotli stream.
 */
#include "shell/context/asset_table.h"

#include <array>
#include <utility>

#include <brotli/decode.h>

#include "shell/context/asset_key_hash.h"

namespace varnis {

const AssetEntry* AssetTable::find(std::string_view key) const {
    // A default-constructed table has empty spans; returning here also avoids a modulo by zero
    // below.
    if (slots_.empty() || seeds_.empty()) {
        return nullptr;
    }
    const std::uint32_t seed = seeds_[asset_bucket_of(key, seeds_.size())];
    const AssetEntry& entry = slots_[asset_slot_of(key, seed, slots_.size())];
    // The index sends every key, unknown ones included, to some slot, so the stored key must be
    // compared to tell a hit from a miss.
    return entry.key == key ? &entry : nullptr;
}

Result<std::string> AssetTable::read(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) {
        return fail("no embedded asset {}", key);
    }
    std::string bytes(entry->size, '\0');
    // In and out: the buffer's capacity going in, the decoded length coming out. Anything other
    // than exactly entry->size counts as a failure.
    std::size_t decoded = bytes.size();
    const auto status = BrotliDecoderDecompress(
        entry->brotli_size, reinterpret_cast<const std::uint8_t*>(entry->brotli), &decoded,
        reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) {
        return fail("embedded asset {} does not decode", key);
    }
    return bytes;
}

std::string_view asset_key_for_path(std::string_view path) {
    // Only these two map to the start page; any other path, "/docs/" included, is used as the key
    // unchanged.
    if (path.empty() || path == "/") {
        return "/index.html";
    }
    return path;
}

std::string_view asset_content_type(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".icns", "image/icns"},
        {".tiff", "image/tiff"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [extension, type] : kTypes) {
        // Matching is case-sensitive and takes the first suffix that fits, so "logo.PNG" or an
        // unlisted extension falls through to the octet-stream default.
        if (key.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

} // namespace varnis
