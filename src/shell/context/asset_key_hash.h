#pragma once

#include <cstdint>
#include <string_view>

namespace varnis {

// The hash behind the asset table's perfect-hash index. The build-time
// generator and the run-time lookup share this one definition, so the table
// it computes is the table that is searched.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // FNV alone spreads short keys poorly over small tables.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

// Index layout: the first hash (seed 0) picks a displacement bucket; the
// bucket's seed picks the slot.
constexpr std::size_t asset_bucket_of(std::string_view key, std::size_t buckets) {
    return static_cast<std::size_t>(asset_key_hash(key, 0) % buckets);
}
constexpr std::size_t asset_slot_of(std::string_view key, std::uint32_t seed, std::size_t slots) {
    return static_cast<std::size_t>(asset_key_hash(key, seed) % slots);
}

} // namespace varnis
