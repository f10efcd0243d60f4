#pragma once

#include <string_view>

#include "core/error_message.h"
#include "manifest/ed25519.h"

namespace varnis {

// The signature member's text: white space, "ed25519:" exactly, white space,
// then 128 hexadecimal digits (either case) or 88 characters of canonical
// standard Base64. Text that could be hexadecimal is never tried as Base64.
// Every failure is kManifestRejectedMessage.
Result<Ed25519Signature> decode_signature_text(std::string_view text);

} // namespace varnis
