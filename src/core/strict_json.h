#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error_message.h"

namespace varnis {

enum class DuplicateKeys {
    Reject,   // a key given twice makes the document invalid
    LastWins, // the later value replaces the earlier one
};

struct StrictJsonOptions {
    DuplicateKeys duplicates = DuplicateKeys::Reject;
    // Deepest nesting of arrays and objects accepted; deeper input fails
    // instead of recursing without bound.
    std::size_t max_depth = 128;
};

// Parses one JSON document with nothing but white space around it. Unlike the
// library's default parser it refuses a byte-order mark and, by default,
// repeated keys. Objects keep their keys in document order. The error text is
// the reader's reason, in English.
std::expected<nlohmann::ordered_json, std::string>
parse_json_strict(std::string_view text, StrictJsonOptions options = {});

// The same reader building the library's plain value, whose objects sort
// their keys.
std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text,
                                                            StrictJsonOptions options = {});

// The type names nlohmann's SAX interface asks of a handler.
template <typename Json> struct SaxTypes {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;
};

// The value, or JSON null for an absent one: replies and files write every
// key, absent optionals included.
template <typename T> nlohmann::ordered_json json_or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace varnis
