#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/game_manifest.h"

namespace varnis {

// The name under which a directory watcher reports `path`, letter case folded
// because the volume may ignore it. nullopt for a path that a watcher's names
// may not match byte for byte: absolute, with empty, "." or ".." parts, or
// with bytes beyond ASCII (which a volume may normalise).
std::optional<std::string> watch_key(std::string_view path);

// Finds the manifest entries that a name reported by a directory watcher
// concerns. It keeps the hash of each entry's watch key, sorted, and no
// names: a few bytes per file where a map of names would hold each path
// twice more, so every lookup is given the entries it was built from.
class WatchKeyIndex {
public:
    WatchKeyIndex() = default;
    explicit WatchKeyIndex(const std::vector<ManifestFileEntry>& files);

    // Appends to `out` the indices of the entries that a change at
    // `reported` (relative to the install directory) may concern: the entry
    // of that name and, for a partial file's name, the entry it belongs to.
    void add_entries_for(std::string_view reported, const std::vector<ManifestFileEntry>& files,
                         std::vector<std::size_t>& out) const;

    // Entries without a watch key, which no reported name accounts for.
    const std::vector<std::size_t>& unnamed() const { return unnamed_; }

private:
    struct NamedEntry {
        std::uint64_t key_hash = 0;
        std::size_t index = 0;
        bool operator<(const NamedEntry& other) const {
            return key_hash < other.key_hash || (key_hash == other.key_hash && index < other.index);
        }
    };

    void add_entries_named(std::string_view key, const std::vector<ManifestFileEntry>& files,
                           std::vector<std::size_t>& out) const;

    std::vector<NamedEntry> by_name_;
    std::vector<std::size_t> unnamed_;
};

} // namespace varnis
