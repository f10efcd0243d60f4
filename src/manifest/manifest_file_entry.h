#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sha256.h"

namespace varnis {

// One file of a manifest. A large game lists hundreds of thousands of them
// and every verified manifest stays in memory, so an entry is small: the
// digest as its 32 bytes when it is written as 64 hexadecimal digits of one
// case, and the size and the texts in one block of their own, where an address that ends
// in the file's path (the usual "files/" + path) keeps only what comes
// before it. Every text reads back exactly as the manifest wrote it.
class ManifestFileEntry {
public:
    ManifestFileEntry() = default;
    ManifestFileEntry(std::string_view path, std::uint64_t size, std::string_view sha256,
                      std::string_view url);
    ManifestFileEntry(const ManifestFileEntry& other);
    ManifestFileEntry(ManifestFileEntry&& other) noexcept;
    ManifestFileEntry& operator=(const ManifestFileEntry& other);
    ManifestFileEntry& operator=(ManifestFileEntry&& other) noexcept;
    ~ManifestFileEntry();

    // Appends to `blocks` the block that the entry of these texts would hold
    // and sets `digest` to its digest's bytes; the length appended. A reader
    // on several threads makes entries' blocks on its helpers and the
    // entries (an allocation and a copy each) on one thread.
    static std::size_t encode(std::string_view path, std::uint64_t size, std::string_view sha256,
                              std::string_view url, std::string& blocks, Sha256Digest& digest);
    // The entry whose block `encode` appended as `block`.
    static ManifestFileEntry from_block(std::string_view block, const Sha256Digest& digest);

    // Relative to the install directory, "/" separated.
    std::string_view path() const;
    std::uint64_t size() const;
    // Relative to the content-server base address.
    std::string_view url() const;

    // The digest text as the manifest wrote it.
    std::string sha256() const;
    // Appends what sha256() gives.
    void append_sha256(std::string& out) const;
    // The digest text is 64 hexadecimal digits of one case, so it needs no
    // escape in JSON.
    bool sha256_is_hex() const;
    // The digest's bytes when its text is 64 hexadecimal digits (of any
    // case), else nullopt: such an entry matches no file.
    std::optional<Sha256Digest> sha256_bytes() const;
    // The text compares equal to `digest` with ASCII letter case ignored.
    bool sha256_matches(std::string_view digest) const;

    void set_path(std::string_view path) { *this = {path, size(), sha256(), url()}; }
    void set_size(std::uint64_t size) { *this = {path(), size, sha256(), url()}; }
    void set_sha256(std::string_view sha256) { *this = {path(), size(), sha256, url()}; }
    void set_url(std::string_view url) { *this = {path(), size(), sha256(), url}; }

    bool operator==(const ManifestFileEntry& other) const;

private:
    struct Layout;
    Layout layout() const;

    // The block (layout in manifest_file_entry.cpp); null for an entry with
    // every text empty and a size of 0.
    char* texts_ = nullptr;
    Sha256Digest digest_{};
};

} // namespace varnis
