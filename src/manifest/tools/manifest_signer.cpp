/*
 * Loads or generates an Ed25519 private key through OpenSSL, signs a manifest's canonical bytes
 * with it and writes the signature back into the document. A document is read strictly as a JSON
 * object, and its canonical bytes are signed. The signature is stored as "ed25519:" plus Base64
 * under the top-level "signature" member, and the pretty-printed text is accepted only after it
 * parses and verifies again against the key's own public half. OpenSSL handles live in unique_ptrs
 * with the deleters below, while the key sits in a shared pointer, so copies of ManifestSigningKey
 * share one EVP_PKEY.
 */
#include "manifest/tools/manifest_signer.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "core/strict_json.h"
#include "manifest/canonical_json.h"
#include "manifest/manifest_verifier.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

// Deleters that let unique_ptr free each OpenSSL handle on every return path.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Takes only the oldest queued OpenSSL error, then clears the queue so a later call does not
// report a stale one; with an empty queue (code 0) the text stays "unknown error".
std::string openssl_error(std::string_view what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char reason[256] = "unknown error";
    if (code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    return std::string(what) + ": " + reason;
}

Result<Json> read_document(std::string_view document) {
    auto parsed =
        parse_json_strict(document, {.duplicates = DuplicateKeys::LastWins, .max_depth = 127});
    if (!parsed) {
        return fail("not a JSON document: {}", parsed.error());
    }
    // Only an object is accepted, so that json["signature"] later adds or replaces a member
    // instead of meeting an array or scalar.
    if (!parsed->is_object()) {
        return fail("a manifest is a JSON object");
    }
    return std::move(*parsed);
}

} // namespace

// The BIO reads `pem` in place, and it is freed before this returns, so the view only needs to
// live for the call.
Result<ManifestSigningKey> ManifestSigningKey::from_pem(std::string_view pem) {
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        return fail(openssl_error("cannot read the key"));
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (key == nullptr) {
        return fail(openssl_error("not a PEM private key"));
    }
    // A PEM RSA or EC key parses fine and is freed here, because the constructor would otherwise
    // take ownership of it.
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return fail("not an Ed25519 key");
    }
    return ManifestSigningKey(key);
}

Result<ManifestSigningKey> ManifestSigningKey::generate() {
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        return fail(openssl_error("cannot make an Ed25519 key"));
    }
    return ManifestSigningKey(key);
}

// `length` goes in as the array's size and comes back as the number of raw key bytes written.
Ed25519PublicKey ManifestSigningKey::public_key() const {
    Ed25519PublicKey key{};
    std::size_t length = key.size();
    EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &length);
    return key;
}

// Ed25519 in OpenSSL is one-shot: the init takes no digest and a single EVP_DigestSign covers the
// whole message.
Ed25519Signature ManifestSigningKey::sign(std::string_view message) const {
    Ed25519Signature signature{};
    std::size_t length = signature.size();
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1) {
        EVP_DigestSign(ctx.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }
    // Errors are cleared in every case, so none stays queued for a later openssl_error.
    ERR_clear_error();
    return signature;
}

std::string encode_base64(std::string_view bytes) {
    // Four characters per started 3-byte group, plus one for the NUL that EVP_EncodeBlock writes
    // and does not count; for a 64-byte signature that is 22 groups, an 89-byte buffer and 88
    // written characters, ending "==".
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string signature_text(const Ed25519Signature& signature) {
    return "ed25519:" + encode_base64(std::string_view(
                            reinterpret_cast<const char*>(signature.data()), signature.size()));
}

Result<std::string> canonical_manifest_text(std::string_view document) {
    return canonical_manifest_bytes(VARNIS_TRY(read_document(document)));
}

Result<std::string> sign_manifest_document(std::string_view document,
                                           const ManifestSigningKey& key) {
    auto json = VARNIS_TRY(read_document(document));
    const auto canonical = VARNIS_TRY(canonical_manifest_bytes(json));
    // The signature covers the canonical bytes of the document as read; an existing "signature"
    // member is overwritten in its place in the ordered object.
    json["signature"] = signature_text(key.sign(canonical));
    std::string signed_document;
    try {
        // dump throws, for example on a string that is not valid UTF-8, and the failure becomes an
        // error result.
        signed_document = json.dump(2) + "\n";
    } catch (const std::exception& ex) {
        return fail("cannot write the document: {}", ex.what());
    }
    // The round trip checks the exact text being returned with the launcher's own parser and
    // verifier.
    if (!parse_and_verify_manifest(signed_document, key.public_key())) {
        return fail("the document is not a valid manifest (fields, types or paths)");
    }
    return signed_document;
}

} // namespace varnis
