/*
 * Implements the argument reader. Each typed getter asks lookup for the value at a key, giving its
 * expected kind and whether it is required, then converts it. When lookup gives nullptr, the
 * getter returns an empty string, false, 0 or nullopt. lookup stops at the first recorded error,
 * so only the first failing argument is reported, and status turns that record into a failed
 * result.
 */
#include "app/command_args.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace varnis {

namespace {

// How the reader names a JSON value it did not expect.
std::string describe(const nlohmann::json& value) {
    // Names the value as it appears in the messages; a string abc gives `string "abc"`, with the
    // quotes that dump adds.
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
        return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace

// This overwrites any earlier error, but lookup returns before reaching here once an error exists.
void CommandArgs::reject(std::string_view key, std::string reason) {
    error_ =
        ErrorMessage{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

const nlohmann::json* CommandArgs::lookup(std::string_view key, Kind kind, bool required) {
    if (error_) {
        return nullptr;
    }
    const nlohmann::json* value = nullptr;
    // A payload that is not an object has no keys, so every required argument fails as missing.
    if (payload_.is_object()) {
        const auto it = payload_.find(key);
        if (it != payload_.end()) {
            value = &*it;
        }
    }
    if (value == nullptr) {
        if (required) {
            reject(key, fmt::format("command {} missing required key {}", command_, key));
        }
        return nullptr;
    }
    // A null value counts as absent only for optional arguments. For a required one it falls
    // through to the type check and is rejected, e.g. as `invalid type: null, expected a string`.
    if (value->is_null() && !required) {
        return nullptr;
    }
    switch (kind) {
    case Kind::Text:
        if (!value->is_string()) {
            reject(key, fmt::format("invalid type: {}, expected a string", describe(*value)));
            return nullptr;
        }
        break;
    case Kind::Boolean:
        if (!value->is_boolean()) {
            reject(key, fmt::format("invalid type: {}, expected a boolean", describe(*value)));
            return nullptr;
        }
        break;
    case Kind::U64:
        // Parsed text gives non-negative integers the unsigned kind, but a
        // payload built in code may hold them as signed.
        if (value->is_number_integer() && !value->is_number_unsigned() &&
            value->get<std::int64_t>() < 0) {
            reject(key, fmt::format("invalid value: {}, expected u64", describe(*value)));
            return nullptr;
        }
        // Floating point values such as 1.0 fail here as well, since only integer kinds pass.
        if (!value->is_number_integer()) {
            reject(key, fmt::format("invalid type: {}, expected u64", describe(*value)));
            return nullptr;
        }
        break;
    }
    return value;
}

std::string CommandArgs::text(std::string_view key) {
    const auto* value = lookup(key, Kind::Text, true);
    return value ? value->get<std::string>() : std::string();
}

bool CommandArgs::boolean(std::string_view key) {
    const auto* value = lookup(key, Kind::Boolean, true);
    return value ? value->get<bool>() : false;
}

// A negative or non-integer value yields 0 here with the error recorded, so callers check status
// before using it.
std::uint64_t CommandArgs::u64(std::string_view key) {
    const auto* value = lookup(key, Kind::U64, true);
    return value ? value->get<std::uint64_t>() : 0;
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) {
    const auto* value = lookup(key, Kind::Text, false);
    return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<bool> CommandArgs::optional_boolean(std::string_view key) {
    const auto* value = lookup(key, Kind::Boolean, false);
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

std::optional<std::uint64_t> CommandArgs::optional_u64(std::string_view key) {
    const auto* value = lookup(key, Kind::U64, false);
    return value ? std::optional(value->get<std::uint64_t>()) : std::nullopt;
}

Result<void> CommandArgs::status() const {
    // The reader stays failed for its whole life: nothing clears the recorded error.
    if (error_) {
        return std::unexpected(*error_);
    }
    return {};
}

} // namespace varnis
