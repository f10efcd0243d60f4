#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error_message.h"

namespace varnis {

// Reads a command's arguments from its JSON payload in the order the command
// declares them. The first argument that fails is remembered and every later
// read is skipped, so a body checks once after reading:
// `VARNIS_TRY(args.status());`.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const nlohmann::json& payload)
        : command_(command), payload_(payload) {}

    std::string text(std::string_view key);
    bool boolean(std::string_view key);
    std::uint64_t u64(std::string_view key);

    std::optional<std::string> optional_text(std::string_view key);
    std::optional<bool> optional_boolean(std::string_view key);
    std::optional<std::uint64_t> optional_u64(std::string_view key);

    // "invalid args `{}` for command `{}`: {}" for the first failed argument.
    const std::optional<ErrorMessage>& error() const { return error_; }
    Result<void> status() const;

private:
    enum class Kind { Text, Boolean, U64 };

    // The value at `key`, or nullptr when it is absent (missing or null for an
    // optional argument); records the error for a value of the wrong kind.
    const nlohmann::json* lookup(std::string_view key, Kind kind, bool required);
    void reject(std::string_view key, std::string reason);

    std::string command_;
    const nlohmann::json& payload_;
    std::optional<ErrorMessage> error_;
};

} // namespace varnis
