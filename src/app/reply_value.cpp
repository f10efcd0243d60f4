/*
 * Moves written text out as it is and dumps a built value compactly; to_json parses written text
 * back into a tree.
 */
#include "app/reply_value.h"

namespace varnis {

ReplyValue ReplyValue::written(std::string compact_json) {
    return ReplyValue(Written{std::move(compact_json)});
}

std::string ReplyValue::take_text() && {
    if (auto* written = std::get_if<Written>(&value_)) {
        return std::move(written->text);
    }
    // Indent -1 gives compact text, and non-ASCII stays as UTF-8 rather than escapes.
    return std::get<nlohmann::ordered_json>(value_).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json ReplyValue::to_json() const {
    if (const auto* written = std::get_if<Written>(&value_)) {
        return nlohmann::ordered_json::parse(written->text);
    }
    return std::get<nlohmann::ordered_json>(value_);
}

} // namespace varnis
