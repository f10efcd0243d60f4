/*
 * Builds a JSON value from nlohmann's SAX events, enforcing a nesting limit and, optionally,
 * refusing repeated keys. StrictBuilder keeps a stack of pointers to the open containers. Each
 * value is placed as the root, appended to the innermost array or stored under the last key seen,
 * and each new container is pushed so later events land inside it. parse_with_limits screens the
 * text for a byte-order mark and NUL bytes and runs the strict SAX parse. A refusal becomes the
 * builder's recorded message or a generic one. The two public functions instantiate it for ordered
 * and plain values.
 */
#include "core/strict_json.h"

#include <vector>

#include <fmt/format.h>

namespace varnis {

namespace {

// A new value only ever goes into the innermost open container, whose earlier children are already
// closed, so a reallocation inside it moves no container whose pointer is on the stack.
template <typename Json> class StrictBuilder : public SaxTypes<Json> {
public:
    using typename SaxTypes<Json>::number_integer_t;
    using typename SaxTypes<Json>::number_unsigned_t;
    using typename SaxTypes<Json>::number_float_t;
    using typename SaxTypes<Json>::string_t;
    using typename SaxTypes<Json>::binary_t;

    explicit StrictBuilder(StrictJsonOptions options) : options_(options) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    bool binary(binary_t&) { return fail_with("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& key) {
        Json& object = *stack_.back();
        // Looks only at the keys already read into this object, so the same key in a sibling or
        // nested object is not a duplicate.
        if (object.contains(key)) {
            if (options_.duplicates == DuplicateKeys::Reject) {
                return fail_with("duplicate field `" + key + "`");
            }
        }
        pending_key_ = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
        // Keeps a message that was recorded earlier, so the first reason is the one reported.
        if (error_.empty()) {
            error_ = ex.what();
        }
        return false;
    }

    Json take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool fail_with(std::string message) {
        error_ = std::move(message);
        return false;
    }

    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // operator[] creates the slot, or reuses one with the same key, which is how LastWins
        // replaces an earlier value.
        Json& slot = parent[pending_key_];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        // The stack holds one entry per open container: with max_depth 1, "[]" passes and "[[]]"
        // fails on the second '['.
        if (stack_.size() >= options_.max_depth) {
            return fail_with("recursion limit exceeded");
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    StrictJsonOptions options_;
    Json root_;
    std::vector<Json*> stack_;
    std::string pending_key_;
    std::string error_;
};

template <typename Json>
std::expected<Json, std::string> parse_with_limits(std::string_view text,
                                                   StrictJsonOptions options) {
    // The library would skip a byte-order mark silently; a document that
    // starts with one is not plain JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) {
        // Refused before parsing, since the library would skip the mark on its own.
        return std::unexpected(std::string("expected value at line 1 column 1"));
    }
    // The library takes a NUL byte for the end of the input and would accept
    // whatever follows it; JSON text holds none, not even inside a string.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(fmt::format("unexpected NUL byte at offset {}", nul));
    }
    StrictBuilder<Json> builder(options);
    bool ok = false;
    try {
        // The final true makes the parse strict, so anything but white space after the value
        // fails.
        ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
    } catch (const std::exception& ex) {
        // Exceptions that the parse throws instead of reporting become the error text.
        return std::unexpected(std::string(ex.what()));
    }
    if (!ok) {
        // A refusal can leave no message, so a generic one stands in.
        return std::unexpected(builder.error().empty() ? std::string("invalid JSON")
                                                       : builder.error());
    }
    return builder.take_root();
}

} // namespace

std::expected<nlohmann::ordered_json, std::string> parse_json_strict(std::string_view text,
                                                                     StrictJsonOptions options) {
    return parse_with_limits<nlohmann::ordered_json>(text, options);
}

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text,
                                                            StrictJsonOptions options) {
    return parse_with_limits<nlohmann::json>(text, options);
}

} // namespace varnis
