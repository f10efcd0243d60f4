#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../manifest/tree_reading.h"
#include "core/strict_json.h"
#include "fuzz_check.h"
#include "manifest/canonical_json.h"
#include "manifest/manifest_json.h"
#include "manifest/manifest_verifier.h"
#include "manifest/signature_text.h"
#include "manifest/verifying_key.h"

using varnis::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)varnis::parse_and_verify_manifest(text, varnis::manifest_verifying_key());
    (void)varnis::decode_signature_text(text);

    // Past the signature check random input rarely gets; the reader and the
    // canonical writer on their own.
    const auto document = varnis::parse_json_strict(
        text, {.duplicates = varnis::DuplicateKeys::LastWins, .max_depth = 127});
    if (!document) {
        return 0;
    }
    if (const auto manifest = varnis::test::read_game_manifest(*document)) {
        // What the writer gives back reads as the same record.
        check(varnis::test::read_game_manifest(varnis::to_json(*manifest)) == manifest);
    }
    if (const auto canonical = varnis::canonical_manifest_bytes(*document)) {
        // The canonical form is JSON whose own canonical form is itself.
        const auto reread = varnis::parse_json_strict(*canonical, {.max_depth = 127});
        check(reread.has_value());
        check(varnis::canonical_manifest_bytes(*reread) == canonical);
    }
    return 0;
}
