#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/sha256.h"

namespace varnis {

// What a file looked like when it was hashed, and its digest as 32 bytes.
struct StoredDigest {
    std::timespec modified{};
    std::uint64_t size = 0;
    Sha256Digest sha256{};
};

// The remembered digests of one install directory, by manifest path. Laid out
// flat: a game of 50,000 files keeps each path's bytes once, back to back,
// beside its digest and one index slot, about 100 bytes a file, instead of a
// node and a string of its own for each.
class DigestTable {
public:
    const StoredDigest* find(std::string_view path) const;
    // Adds `path`, or replaces what it held.
    void assign(std::string_view path, const StoredDigest& digest);
    // Adds `path` only when it is absent.
    void add(std::string_view path, const StoredDigest& digest);
    void erase(std::string_view path);
    // Room for `count` entries whose paths take `path_bytes` in all.
    void reserve(std::size_t count, std::size_t path_bytes = 0);
    std::size_t size() const { return live_; }
    // Calls `visit(path, digest)` for each entry, in the order they came.
    template <typename Visit> void for_each(Visit&& visit) const {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!erased_[i]) {
                visit(path_of(entries_[i]), entries_[i].digest);
            }
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kErased = 0xFFFF'FFFF;

    struct Entry {
        std::uint32_t path_at = 0;
        std::uint32_t path_length = 0;
        StoredDigest digest;
    };

    std::string_view path_of(const Entry& entry) const {
        return std::string_view(paths_).substr(entry.path_at, entry.path_length);
    }
    // The slot holding `path`, or the first free one its probe met.
    std::size_t probe(std::string_view path, bool& found) const;
    // Lays the live entries out again in order, without the erased ones, in
    // a slot table of at least `capacity` slots.
    void rebuild(std::size_t capacity);

    // Each slot is kEmpty, kErased or an entry's index plus one.
    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
    // Which entries were erased; they stay in `entries_` until a rebuild.
    std::vector<bool> erased_;
    std::string paths_;
    std::size_t live_ = 0;
    std::size_t erased_slots_ = 0;
};

} // namespace varnis
