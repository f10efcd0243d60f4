#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/error_message.h"

namespace varnis {

// A deep copy in which every object's members are ordered by key, compared
// as bytes; arrays keep their order.
nlohmann::ordered_json sort_json_value(const nlohmann::ordered_json& value);

// Appends the canonical text of one value: every object's members in key
// order, compact, strings escaped only where JSON must (raw bytes for text
// that is not UTF-8), integers in plain decimal, doubles in the writer's
// shortest round-trip form. False for a number JSON cannot spell.
bool append_canonical_json(std::string& out, const nlohmann::ordered_json& value);

// The bytes a manifest signature covers: the top-level object without its
// "signature" member, members sorted, compact, strings escaped only where
// JSON must, integers in plain decimal. Fails with kManifestRejectedMessage
// when the document is not an object. A signer must reproduce these bytes
// exactly.
Result<std::string> canonical_manifest_bytes(const nlohmann::ordered_json& document);

} // namespace varnis
