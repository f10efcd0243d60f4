/*
 * Builds case-folded watcher names for manifest paths, and a sorted vector of (hash, index) pairs.
 * A lookup lowercases the reported name, finds the run of pairs with its hash by binary search,
 * and recomputes each candidate's watch key to weed out hash collisions. A name ending in ".part"
 * is also looked up without that suffix. Paths that have no key are kept in a separate list
 * instead.
 */
#include "installer/watch_key_index.h"

#include <algorithm>
#include <functional>

#include "core/ascii_case.h"

namespace varnis {

namespace {

constexpr std::string_view kPartialSuffix = ".part";

std::uint64_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

} // namespace

std::optional<std::string> watch_key(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return std::nullopt;
    }
    std::string key;
    key.reserve(path.size());
    std::size_t part_start = 0;
    // The loop goes one step past the last byte, so the final part is checked as well. For
    // example, "a//b" has an empty middle part and "a/" an empty last part, and both give nullopt.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string_view part = path.substr(part_start, i - part_start);
            if (part.empty() || part == "." || part == "..") {
                return std::nullopt;
            }
            part_start = i + 1;
        }
        if (i < path.size()) {
            // Bytes of 0x80 and above are rejected before lowering, so ascii_lower only ever sees
            // ASCII.
            if (static_cast<unsigned char>(path[i]) >= 0x80) {
                return std::nullopt;
            }
            key.push_back(ascii_lower(path[i]));
        }
    }
    return key;
}

WatchKeyIndex::WatchKeyIndex(const std::vector<ManifestFileEntry>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const auto key = watch_key(files[i].path())) {
            by_name_.push_back({key_hash(*key), i});
        } else {
            unnamed_.push_back(i);
        }
    }
    // Sorting by hash and then by index puts equal hashes next to each other, in index order. A
    // lower_bound with index 0 therefore lands on the first of them.
    std::sort(by_name_.begin(), by_name_.end());
}

void WatchKeyIndex::add_entries_for(std::string_view reported,
                                    const std::vector<ManifestFileEntry>& files,
                                    std::vector<std::size_t>& out) const {
    const std::string key = ascii_lowercase(reported);
    const std::string_view name(key);
    add_entries_named(name, files, out);
    if (name.ends_with(kPartialSuffix)) {
        add_entries_named(name.substr(0, name.size() - kPartialSuffix.size()), files, out);
    }
}

void WatchKeyIndex::add_entries_named(std::string_view key,
                                      const std::vector<ManifestFileEntry>& files,
                                      std::vector<std::size_t>& out) const {
    const std::uint64_t hash = key_hash(key);
    for (auto it = std::lower_bound(by_name_.begin(), by_name_.end(), NamedEntry{hash, 0});
         it != by_name_.end() && it->key_hash == hash; ++it) {
        // Different keys may share a hash, so each candidate's exact key is compared.
        if (watch_key(files[it->index].path()) == key) {
            out.push_back(it->index);
        }
    }
}

} // namespace varnis
