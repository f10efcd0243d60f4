#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "core/error_message.h"
#include "manifest/ed25519.h"

namespace varnis {

// An Ed25519 private key for signing manifests. Only the signing tool and
// the tests hold one; the launcher itself only verifies.
class ManifestSigningKey {
public:
    // A PKCS#8 PEM private key, as `openssl genpkey -algorithm ED25519` writes.
    static Result<ManifestSigningKey> from_pem(std::string_view pem);
    static Result<ManifestSigningKey> generate();

    Ed25519PublicKey public_key() const;
    Ed25519Signature sign(std::string_view message) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    explicit ManifestSigningKey(EVP_PKEY* key) : key_(key, Free{}) {}

    std::shared_ptr<EVP_PKEY> key_;
};

// Standard Base64 with padding.
std::string encode_base64(std::string_view bytes);

// "ed25519:" and the Base64 of the signature.
std::string signature_text(const Ed25519Signature& signature);

// The canonical bytes of a manifest document (strictly read, later duplicate
// keys winning, as the launcher reads it).
Result<std::string> canonical_manifest_text(std::string_view document);

// The document with its top-level "signature" member set to the signature
// of its canonical bytes, pretty-printed. Fails unless the result passes
// the launcher's own reading and verification.
Result<std::string> sign_manifest_document(std::string_view document,
                                           const ManifestSigningKey& key);

} // namespace varnis
