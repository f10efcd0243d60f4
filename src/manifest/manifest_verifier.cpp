#include "manifest/manifest_verifier.h"

#include "manifest/manifest_document.h"
#include "manifest/signature_text.h"
#include "manifest/verifying_key.h"

namespace varnis {

namespace {

// One pass gives the record and the canonical bytes of the whole document,
// so keys the record ignores are covered too.
Result<GameManifest> verify(ManifestDocument document, const Ed25519PublicKey& key,
                            std::string* scratch) {
    if (!document.manifest.signature) {
        return fail(kManifestRejectedMessage);
    }
    const auto signature = VARNIS_TRY(decode_signature_text(*document.manifest.signature));
    const bool verified = verify_ed25519(key, document.canonical, signature);
    if (scratch != nullptr) {
        document.canonical.clear();
        *scratch = std::move(document.canonical);
    }
    if (!verified) {
        return fail(kManifestRejectedMessage);
    }
    return std::move(document.manifest);
}

} // namespace

Result<GameManifest> parse_and_verify_manifest(std::string_view text) {
    return verify(VARNIS_TRY(read_manifest_document(text)), manifest_verifying_key(), nullptr);
}

Result<GameManifest> parse_and_verify_manifest(std::string_view text, const Ed25519PublicKey& key) {
    return verify(VARNIS_TRY(read_manifest_document(text)), key, nullptr);
}

Result<GameManifest> parse_and_verify_manifest(std::string_view text, std::string& scratch) {
    return verify(VARNIS_TRY(read_manifest_document(text)), manifest_verifying_key(), &scratch);
}

Result<GameManifest> parse_and_verify_manifest_file(const std::filesystem::path& path,
                                                    std::string& scratch) {
    return verify(VARNIS_TRY(read_manifest_document_file(path)), manifest_verifying_key(),
                  &scratch);
}

} // namespace varnis
