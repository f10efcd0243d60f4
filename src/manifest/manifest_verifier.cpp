#include "manifest/manifest_verifier.h"

#include "core/strict_json.h"
#include "manifest/canonical_json.h"
#include "manifest/manifest_json.h"
#include "manifest/signature_text.h"
#include "manifest/verifying_key.h"

namespace varnis {

namespace {

// A 128th level of arrays and objects fails.
constexpr std::size_t kMaxNesting = 127;

} // namespace

Result<GameManifest> parse_and_verify_manifest(std::string_view text) {
    return parse_and_verify_manifest(text, manifest_verifying_key());
}

Result<GameManifest> parse_and_verify_manifest(std::string_view text, const Ed25519PublicKey& key) {
    const auto document =
        parse_json_strict(text, {.duplicates = DuplicateKeys::LastWins, .max_depth = kMaxNesting});
    if (!document) {
        return fail(kManifestRejectedMessage);
    }
    auto manifest = read_game_manifest(*document);
    if (!manifest) {
        return manifest;
    }
    if (!manifest->signature) {
        return fail(kManifestRejectedMessage);
    }
    const auto signature = VARNIS_TRY(decode_signature_text(*manifest->signature));
    // Over the whole document, so keys the record ignores are covered too.
    const auto canonical = VARNIS_TRY(canonical_manifest_bytes(*document));
    if (!verify_ed25519(key, canonical, signature)) {
        return fail(kManifestRejectedMessage);
    }
    return manifest;
}

} // namespace varnis
