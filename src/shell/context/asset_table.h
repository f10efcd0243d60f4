#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error_message.h"

namespace varnis {

// One file of the front end: its key ("/" + path below the distribution
// directory) and its bytes as one Brotli stream. Files with equal content
// point at the same stream.
struct AssetEntry {
    std::string_view key;
    const char* brotli = nullptr;
    std::size_t brotli_size = 0;
    std::size_t size = 0;
};

// Script hashes a page's content security policy would list.
struct AssetPageHashes {
    std::string_view page;
    std::span<const std::string_view> script_hashes;
};

// The embedded front end, generated at build time: a static perfect-hash
// table over the keys, so lookup allocates nothing and needs no set-up.
// A cheap view over static data; copies share it.
class AssetTable {
public:
    constexpr AssetTable() = default;
    constexpr AssetTable(std::span<const AssetEntry> slots, std::span<const std::uint32_t> seeds,
                         std::span<const std::string_view> csp_script_hashes,
                         std::span<const AssetPageHashes> page_hashes)
        : slots_(slots), seeds_(seeds), csp_script_hashes_(csp_script_hashes),
          page_hashes_(page_hashes) {}

    // The entry whose key is exactly `key`, or nullptr.
    const AssetEntry* find(std::string_view key) const;

    // The decompressed bytes of `key`; an error when the key is absent or
    // its stream does not decode to the recorded size.
    Result<std::string> read(std::string_view key) const;

    // Every entry, in slot order.
    std::span<const AssetEntry> entries() const { return slots_; }
    std::span<const std::string_view> csp_script_hashes() const { return csp_script_hashes_; }
    std::span<const AssetPageHashes> page_hashes() const { return page_hashes_; }

private:
    std::span<const AssetEntry> slots_;
    std::span<const std::uint32_t> seeds_;
    std::span<const std::string_view> csp_script_hashes_;
    std::span<const AssetPageHashes> page_hashes_;
};

// The key a request path names: "/" and "" name the start page.
std::string_view asset_key_for_path(std::string_view path);

// The Content-Type the shells send for a key, by its extension.
std::string_view asset_content_type(std::string_view key);

} // namespace varnis
