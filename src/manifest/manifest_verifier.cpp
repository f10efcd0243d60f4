#include "manifest/manifest_verifier.h"

#include <string>

#include "core/heap_arenas.h"
#include "manifest/manifest_document.h"
#include "manifest/manifest_json.h"
#include "manifest/signature_text.h"
#include "manifest/verifying_key.h"

namespace varnis {

namespace {

// One pass gives the record and the canonical bytes of the whole document,
// so keys the record ignores are covered too. The file list's check comes
// last: the canonical bytes, as large as the document, are gone by then.
Result<GameManifest> verify(ManifestDocument document, const Ed25519PublicKey& key) {
    // What the reading used beside the record and the bytes (a large file
    // list's parts) goes back before those bytes are verified.
    return_free_heap_pages();
    if (!document.manifest.signature) {
        return fail(kManifestRejectedMessage);
    }
    const auto signature = VARNIS_TRY(decode_signature_text(*document.manifest.signature));
    const bool verified = verify_ed25519(key, document.canonical, signature);
    std::string().swap(document.canonical);
    const bool settles = verified && files_can_settle(document.manifest.files);
    // The parse's buffers and the check's tables are gone; what follows
    // (a reply as large as the document) should not add to them.
    return_free_heap_pages();
    if (!settles) {
        return fail(kManifestRejectedMessage);
    }
    return std::move(document.manifest);
}

} // namespace

Result<GameManifest> parse_and_verify_manifest(std::string_view text) {
    return parse_and_verify_manifest(text, manifest_verifying_key());
}

Result<GameManifest> parse_and_verify_manifest(std::string_view text, const Ed25519PublicKey& key) {
    return verify(VARNIS_TRY(read_manifest_document(text, SettleCheck::ByCaller)), key);
}

Result<GameManifest> parse_and_verify_manifest_file(const std::filesystem::path& path,
                                                    const PartedReading& reading) {
    return verify(VARNIS_TRY(read_manifest_document_file(path, SettleCheck::ByCaller, reading)),
                  manifest_verifying_key());
}

} // namespace varnis
