/*
 * Builds a minimal perfect hash by hash and displacement. Keys are grouped into as many buckets as
 * there are keys. Then each bucket, fullest first, searches for a seed under which all its keys
 * land in distinct, still-free slots among `count`. The stored seeds are what asset_slot_of needs
 * to recompute each key's slot.
 */
#include "shell/context/generator/perfect_hash.h"

#include <algorithm>

#include "shell/context/asset_key_hash.h"

namespace varnis::generator {

Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
    const std::size_t count = keys.size();
    PerfectHash hash;
    // There is always at least one seed, so an empty key set still gives a one-entry table. With
    // no keys, slot_of_key is empty and the seed stays 0.
    hash.seeds.assign(std::max<std::size_t>(count, 1), 0);
    hash.slot_of_key.assign(count, 0);
    if (count == 0) {
        return hash;
    }

    std::vector<std::vector<std::size_t>> buckets(hash.seeds.size());
    for (std::size_t i = 0; i < count; ++i) {
        buckets[asset_bucket_of(keys[i], buckets.size())].push_back(i);
    }
    std::vector<std::size_t> order(buckets.size());
    for (std::size_t b = 0; b < order.size(); ++b) {
        order[b] = b;
    }
    // The fullest buckets are placed first, while most slots are free.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    // `taken` holds slots claimed by earlier buckets. `slots` holds the current bucket's trial
    // slots and is searched too, so two keys of one bucket never share a slot.
    std::vector<bool> taken(count, false);
    std::vector<std::size_t> slots;
    for (const std::size_t b : order) {
        const auto& members = buckets[b];
        if (members.empty()) {
            continue;
        }
        bool placed = false;
        // Seeds start at 1, so 0 remains only on empty buckets. Duplicate keys collide under every
        // seed, so they exhaust all 9,999,999 tries and end in the failure below.
        for (std::uint32_t seed = 1; seed < 10'000'000 && !placed; ++seed) {
            slots.clear();
            for (const std::size_t key : members) {
                const std::size_t slot = asset_slot_of(keys[key], seed, count);
                if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                    break;
                }
                slots.push_back(slot);
            }
            // Equal sizes mean the inner loop ran without a break, so every member has a free slot
            // of its own.
            if (slots.size() == members.size()) {
                for (std::size_t m = 0; m < members.size(); ++m) {
                    taken[slots[m]] = true;
                    hash.slot_of_key[members[m]] = slots[m];
                }
                hash.seeds[b] = seed;
                placed = true;
            }
        }
        if (!placed) {
            return fail("no perfect hash found for {} keys", count);
        }
    }
    return hash;
}

} // namespace varnis::generator
