#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/error_message.h"

namespace varnis {

// A deep copy in which every object's members are ordered by key, compared
// as bytes; arrays keep their order.
nlohmann::ordered_json sort_json_value(const nlohmann::ordered_json& value);

// The bytes a manifest signature covers: the top-level object without its
// "signature" member, members sorted, compact, strings escaped only where
// JSON must, integers in plain decimal. Fails with kManifestRejectedMessage
// when the document is not an object. A signer must reproduce these bytes
// exactly.
Result<std::string> canonical_manifest_bytes(const nlohmann::ordered_json& document);

} // namespace varnis
