/*
 * Feeds arbitrary bytes to the strict JSON parser under both duplicate-key policies and serialises
 * again whatever it accepts.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both policies run on the same input, so one case covers rejection and last-wins merging.
    for (const auto duplicates : {varnis::DuplicateKeys::Reject, varnis::DuplicateKeys::LastWins}) {
        auto parsed = varnis::parse_json_strict(text, {.duplicates = duplicates, .max_depth = 64});
        if (parsed) {
            (void)parsed->dump();
        }
    }
    return 0;
}
