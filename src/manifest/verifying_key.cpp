#include "manifest/verifying_key.h"

#include <cstddef>

#include "varnis/manifest_key.h"

namespace varnis {

Ed25519PublicKey manifest_verifying_key() {
    Ed25519PublicKey key{};
    for (std::size_t word = 0; word < 4; ++word) {
        for (std::size_t byte = 0; byte < 8; ++byte) {
            // Each word holds eight key bytes, the first one most significant.
            key[word * 8 + byte] =
                static_cast<std::uint8_t>(build::kManifestKeyWords[word] >> (56 - 8 * byte));
        }
    }
    return key;
}

} // namespace varnis
