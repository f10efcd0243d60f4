/*
 * Checks an Ed25519 signature with OpenSSL's EVP interface: it turns the raw key into an EVP_PKEY
 * and runs a one-shot verify. Whether the check passes or fails, the thread's error queue is left
 * empty.
 */
#include "manifest/ed25519.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace varnis {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool verify_with_openssl(const Ed25519PublicKey& key, std::string_view message,
                         const Ed25519Signature& signature) {
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    // False when OpenSSL refuses the key bytes or cannot allocate.
    if (!pkey) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is null and the message is checked in
    // one call, with no update steps.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

} // namespace

bool verify_ed25519(const Ed25519PublicKey& key, std::string_view message,
                    const Ed25519Signature& signature) {
    const bool ok = verify_with_openssl(key, message, signature);
    // A refusal leaves entries on this thread's error queue; they must not
    // surface in an unrelated later call.
    ERR_clear_error();
    return ok;
}

} // namespace varnis
