/*
 * Implements DigestTable as an open-addressing hash table whose slots hold 32-bit entry numbers,
 * over a flat entry vector and one string that holds every path back to back. find, assign, add
 * and erase all locate a path through probe, a linear walk from the path's hash. Erasing flags the
 * entry in erased_ and leaves a tombstone in its slot. add and erase call rebuild once tombstones
 * or dead entries pile up; rebuild compacts entries and path bytes in place and rehashes what is
 * left.
 */
#include "installer/digest_table.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string>

namespace varnis {

namespace {

constexpr std::size_t kLeastSlots = 16;

// Slots for `count` entries, at most three quarters full.
std::size_t slots_for(std::size_t count) {
    // A power of two, because probe and rebuild wrap with `size - 1` as a mask. For example, 100
    // entries give 100 + 33 + 1 = 134, rounded up to 256 slots; 0 entries give the floor of 16.
    return std::bit_ceil(std::max(kLeastSlots, count + count / 3 + 1));
}

} // namespace

std::size_t DigestTable::probe(std::string_view path, bool& found) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(path)&mask;
    // slots_.size() means no tombstone has been passed yet.
    std::size_t first_free = slots_.size();
    // The walk ends because add keeps live and tombstoned slots under three quarters of the table,
    // so a kEmpty slot is always reached.
    for (;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == kEmpty) {
            found = false;
            // The earliest tombstone passed is returned, so add reuses it instead of lengthening
            // the chain.
            return first_free < slots_.size() ? first_free : at;
        }
        if (slot == kErased) {
            first_free = std::min(first_free, at);
            continue;
        }
        // Slot values are the entry index plus one, leaving 0 free for kEmpty.
        if (path_of(entries_[slot - 1]) == path) {
            found = true;
            return at;
        }
    }
}

const StoredDigest* DigestTable::find(std::string_view path) const {
    // Also avoids probing an empty slots_, where the mask would wrap around to the largest size_t.
    if (live_ == 0) {
        return nullptr;
    }
    bool found = false;
    const std::size_t at = probe(path, found);
    return found ? &entries_[slots_[at] - 1].digest : nullptr;
}

void DigestTable::assign(std::string_view path, const StoredDigest& digest) {
    if (!slots_.empty()) {
        bool found = false;
        if (const std::size_t at = probe(path, found); found) {
            entries_[slots_[at] - 1].digest = digest;
            return;
        }
    }
    add(path, digest);
}

void DigestTable::add(std::string_view path, const StoredDigest& digest) {
    // Offsets are 32-bit; a table past that is simply not added to, as the
    // cache is only a convenience.
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max() - 1;
    if (paths_.size() + path.size() > kMost || entries_.size() >= kMost) {
        return;
    }
    // Tombstones count as occupied. With 16 slots and 12 live entries, (13) * 4 = 52 > 48, and
    // slots_for(13) = 32 > 16, so the table grows to slots_for(25) = 64. When tombstones alone
    // cause the overflow, it is rebuilt at the same size to clear them.
    if ((live_ + erased_slots_ + 1) * 4 > slots_.size() * 3) {
        rebuild(slots_for(live_ + 1) > slots_.size() ? slots_for(2 * live_ + 1) : slots_.size());
    }
    bool found = false;
    const std::size_t at = probe(path, found);
    if (found) {
        return;
    }
    // Reusing a tombstone removes it from the count.
    if (slots_[at] == kErased) {
        --erased_slots_;
    }
    entries_.push_back({static_cast<std::uint32_t>(paths_.size()),
                        static_cast<std::uint32_t>(path.size()), digest});
    erased_.push_back(false);
    paths_ += path;
    slots_[at] = static_cast<std::uint32_t>(entries_.size());
    ++live_;
}

void DigestTable::erase(std::string_view path) {
    if (live_ == 0) {
        return;
    }
    bool found = false;
    const std::size_t at = probe(path, found);
    if (!found) {
        return;
    }
    // The entry and its path bytes stay where they are until a rebuild.
    erased_[slots_[at] - 1] = true;
    slots_[at] = kErased;
    ++erased_slots_;
    --live_;
    // Erased entries keep their bytes until there are as many as live ones.
    if (entries_.size() - live_ > std::max(live_, kLeastSlots)) {
        rebuild(slots_for(live_));
    }
}

void DigestTable::reserve(std::size_t count, std::size_t path_bytes) {
    if (slots_for(count) > slots_.size()) {
        rebuild(slots_for(count));
    }
    entries_.reserve(count);
    erased_.reserve(count);
    paths_.reserve(path_bytes);
}

void DigestTable::rebuild(std::size_t capacity) {
    if (entries_.size() != live_) {
        // In place: the entries' paths lie in entry order, so each live one
        // moves towards the front and nothing is copied aside.
        std::size_t kept = 0;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (erased_[i]) {
                continue;
            }
            Entry entry = entries_[i];
            // Uses move, not copy, because the ranges may overlap; `bytes` never passes
            // entry.path_at, since paths lie in entry order.
            std::char_traits<char>::move(paths_.data() + bytes, paths_.data() + entry.path_at,
                                         entry.path_length);
            entry.path_at = static_cast<std::uint32_t>(bytes);
            bytes += entry.path_length;
            entries_[kept++] = entry;
        }
        entries_.resize(kept);
        paths_.resize(bytes);
        erased_.assign(kept, false);
    }
    // The table may shrink here, but it never falls below what the compacted entries need.
    slots_.assign(std::max(capacity, slots_for(entries_.size())), kEmpty);
    erased_slots_ = 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t at = std::hash<std::string_view>{}(path_of(entries_[i])) & mask;
        // No comparison is needed while rehashing, since paths in the table are already unique.
        while (slots_[at] != kEmpty) {
            at = (at + 1) & mask;
        }
        slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

} // namespace varnis
