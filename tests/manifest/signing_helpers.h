#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/strict_json.h"
#include "manifest/canonical_json.h"
#include "manifest/tools/manifest_signer.h"

namespace varnis::test {

// A small manifest in the object form, laid out as a server might send it.
inline constexpr std::string_view kSampleManifest = R"({
  "game": "Varnis of the Krulen",
  "version": "1.4.2",
  "min_launcher": "0.1.0",
  "launch": {"windows": "Varnis.exe", "macos": "Varnis.app", "linux": "varnis"},
  "files": [
    {"path": "data/world.pak", "size": 12, "sha256": "ab01", "url": "game/data/world.pak"}
  ],
  "build_notes": "ignored by the record, covered by the signature"
})";

inline std::string hex_of(std::string_view bytes, bool upper = false) {
    static constexpr char lower_digits[] = "0123456789abcdef";
    static constexpr char upper_digits[] = "0123456789ABCDEF";
    const char* digits = upper ? upper_digits : lower_digits;
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

inline std::string_view bytes_of(const Ed25519Signature& signature) {
    return {reinterpret_cast<const char*>(signature.data()), signature.size()};
}

// The key's signature over the canonical bytes of `document_text`, read with
// no practical depth limit so that over-deep documents can be signed too.
inline Ed25519Signature sign_text(const ManifestSigningKey& key, std::string_view document_text) {
    const auto parsed = parse_json_strict(
        document_text, {.duplicates = DuplicateKeys::LastWins, .max_depth = 100000});
    EXPECT_TRUE(parsed.has_value()) << document_text;
    const auto canonical = canonical_manifest_bytes(parsed.value_or(nlohmann::ordered_json()));
    EXPECT_TRUE(canonical.has_value()) << document_text;
    return key.sign(canonical.value_or(""));
}

// The document with a top-level "signature" member holding `signature_json`
// (a JSON value as text) added before its closing brace, the rest of the
// text left as it was.
inline std::string with_signature_member(std::string_view document_text,
                                         std::string_view signature_json) {
    const std::size_t close = document_text.rfind('}');
    EXPECT_NE(close, std::string_view::npos);
    std::string out(document_text.substr(0, close));
    out += ",\n  \"signature\": ";
    out += signature_json;
    out += "\n";
    out += document_text.substr(close);
    return out;
}

inline std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

// The document signed by `key` with the signature written in Base64.
inline std::string signed_text(const ManifestSigningKey& key, std::string_view document_text) {
    return with_signature_member(document_text,
                                 json_string(signature_text(sign_text(key, document_text))));
}

inline ManifestSigningKey generated_key() {
    return VARNIS_MUST(ManifestSigningKey::generate());
}

} // namespace varnis::test
