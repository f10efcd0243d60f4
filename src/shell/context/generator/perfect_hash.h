#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error_message.h"

namespace varnis::generator {

// A minimal perfect hash over distinct keys, by hash and displacement: one
// seed per bucket and one slot per key.
struct PerfectHash {
    std::vector<std::uint32_t> seeds;
    // slot_of_key[i] is the slot of keys[i].
    std::vector<std::size_t> slot_of_key;
};

Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

} // namespace varnis::generator
