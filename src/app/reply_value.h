#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace varnis {

// What a command answers with: a JSON value, or the compact JSON text of one
// that its command wrote itself, so that a large reply (a game's manifest)
// is never built as a tree.
class ReplyValue {
public:
    ReplyValue(nlohmann::ordered_json value) : value_(std::move(value)) {}
    // Whatever a JSON value is made from (null, a text, a number...).
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ReplyValue> &&
             !std::is_same_v<std::remove_cvref_t<T>, nlohmann::ordered_json> &&
             std::is_constructible_v<nlohmann::ordered_json, T&&>) ReplyValue(T&& value)
        : value_(nlohmann::ordered_json(std::forward<T>(value))) {}

    // `compact_json`: one JSON value, compact, valid UTF-8.
    static ReplyValue written(std::string compact_json);

    // The compact text; text of a built value that is not valid UTF-8 is
    // replaced by U+FFFD rather than failing the reply.
    std::string take_text() &&;

    // The value as a tree, read back from written text: for callers that
    // look inside a reply.
    nlohmann::ordered_json to_json() const;

private:
    struct Written {
        std::string text;
    };
    explicit ReplyValue(Written written) : value_(std::move(written)) {}

    std::variant<nlohmann::ordered_json, Written> value_;
};

} // namespace varnis
