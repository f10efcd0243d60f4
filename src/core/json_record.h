#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_message.h"
#include "core/json_text.h"
#include "core/strict_json.h"

// A record's JSON form described once, as a table of its fields in key
// order, so that writing and strict reading cannot drift apart. Writing puts
// every key in table order, an absent optional as null. Reading takes the
// fields in the same order and stops at the first one it cannot take; keys
// the table does not name are ignored. The strictness rules:
//   - text, flag and number fields need exactly that JSON type; a number is
//     a plain non-negative integer that fits 64 bits (5, not -1, 5.0 or 1e3);
//   - an optional field reads absent and null as none;
//   - a required field reads absent and null as missing; a defaulted one
//     keeps its default when absent, and null is missing.
// What a fault means to the user is the record's own text: the reader only
// says which field failed and how.
namespace varnis::json_record {

using Json = nlohmann::ordered_json;

enum class Fault {
    NotRecord, // neither an object nor (where allowed) an array of values
    Missing,
    WrongType,
    Invalid, // the right type, refused by the field's own check
};

struct FieldFault {
    std::string_view field; // empty for NotRecord
    Fault fault;

    bool operator==(const FieldFault&) const = default;
};

// A field or a record read into its place, or the first fault.
using Taken = std::expected<void, FieldFault>;

enum class Presence {
    Required,
    Defaulted, // absent keeps the record's default value
};

namespace detail {

inline bool read_value(const Json& value, std::string& out) {
    if (!value.is_string()) {
        return false;
    }
    out = value.get_ref<const std::string&>();
    return true;
}

inline bool read_value(const Json& value, bool& out) {
    if (!value.is_boolean()) {
        return false;
    }
    out = value.get<bool>();
    return true;
}

inline bool read_value(const Json& value, std::uint64_t& out) {
    if (!value.is_number_unsigned()) {
        return false;
    }
    out = value.get<std::uint64_t>();
    return true;
}

// Compact text of one value, as the library's dump writes it. False when a
// text is not valid UTF-8.
template <typename T> bool append_value_text(std::string& out, const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return append_json_string(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        fmt::format_to(std::back_inserter(out), "{}", value);
        return true;
    } else {
        try {
            out += Json(value).dump();
        } catch (const nlohmann::json::exception&) {
            return false; // text inside that is not UTF-8
        }
        return true;
    }
}

// A missing member is nullptr.
inline const Json* find_member(const Json& record, const char* name, std::size_t index) {
    if (record.is_object()) {
        const auto it = record.find(name);
        return it == record.end() ? nullptr : &*it;
    }
    return index < record.size() ? &record[index] : nullptr;
}

} // namespace detail

// Readers take an object only unless the shape says how many leading values
// an array form must hold.
inline constexpr std::size_t kObjectsOnly = std::numeric_limits<std::size_t>::max();

template <typename Record, typename... Fields> struct Shape {
    std::tuple<Fields...> fields;
    std::size_t array_minimum = kObjectsOnly;
};

template <typename Record, typename... Fields>
constexpr Shape<Record, Fields...> object_shape(Fields... fields) {
    return {std::tuple<Fields...>(fields...), kObjectsOnly};
}

// Also an array of the values in field order, of at least `array_minimum`.
template <typename Record, typename... Fields>
constexpr Shape<Record, Fields...> object_or_array_shape(std::size_t array_minimum,
                                                         Fields... fields) {
    return {std::tuple<Fields...>(fields...), array_minimum};
}

template <typename Record, typename... Fields>
Json write(const Shape<Record, Fields...>& shape, const Record& record) {
    Json json = Json::object();
    std::apply([&](const auto&... field) { ((json[field.name] = field.write(record)), ...); },
               shape.fields);
    return json;
}

// Appends `record` as compact JSON text, byte for byte what
// `write(shape, record).dump()` gives. False when a text is not valid UTF-8
// (that dump would throw); the text written is then not to be used.
template <typename Record, typename... Fields>
bool append_text(const Shape<Record, Fields...>& shape, const Record& record, std::string& out) {
    out.push_back('{');
    bool valid = true;
    bool first = true;
    std::apply(
        [&](const auto&... field) {
            const auto one = [&](const auto& f) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                valid = append_json_string(out, f.name) && valid;
                out.push_back(':');
                valid = f.append_text(record, out) && valid;
            };
            (one(field), ...);
        },
        shape.fields);
    out.push_back('}');
    return valid;
}

template <typename Record, typename... Fields>
Taken read_into(const Shape<Record, Fields...>& shape, const Json& value, Record& out) {
    if (value.is_array()) {
        if (shape.array_minimum == kObjectsOnly || value.size() < shape.array_minimum ||
            value.size() > sizeof...(Fields)) {
            return std::unexpected(FieldFault{{}, Fault::NotRecord});
        }
    } else if (!value.is_object()) {
        return std::unexpected(FieldFault{{}, Fault::NotRecord});
    }
    Taken taken;
    std::size_t index = 0;
    const auto take = [&](const auto& field) {
        taken = field.read(detail::find_member(value, field.name, index++), out);
        return taken.has_value();
    };
    std::apply([&](const auto&... field) { return (take(field) && ...); }, shape.fields);
    return taken;
}

// Starts from a default-constructed record.
template <typename Record, typename... Fields>
std::expected<Record, FieldFault> read(const Shape<Record, Fields...>& shape, const Json& value) {
    Record record{};
    VARNIS_TRY(read_into(shape, value, record));
    return record;
}

// One document of the strict reader (default options) as one record; nullopt
// for any flaw in either.
template <typename Record, typename... Fields>
std::optional<Record> read_document(const Shape<Record, Fields...>& shape, std::string_view text) {
    const auto document = parse_json_strict(text);
    if (!document) {
        return std::nullopt;
    }
    auto record = read(shape, *document);
    if (!record) {
        return std::nullopt;
    }
    return std::move(*record);
}

// A text, flag or number. The number's member type decides what is written;
// only std::uint64_t members can be read.
template <typename Record, typename T> struct Scalar {
    const char* name;
    T Record::*member;
    Presence presence = Presence::Required;
    bool (*check)(const T&) = nullptr;
    bool empty_is_missing = false; // texts only

    Json write(const Record& record) const { return Json(record.*member); }
    bool append_text(const Record& record, std::string& out) const {
        return detail::append_value_text(out, record.*member);
    }

    Taken read(const Json* value, Record& out) const {
        if (value == nullptr && presence == Presence::Defaulted) {
            return {};
        }
        if (value == nullptr || value->is_null()) {
            return std::unexpected(FieldFault{name, Fault::Missing});
        }
        T taken{};
        if (!detail::read_value(*value, taken)) {
            return std::unexpected(FieldFault{name, Fault::WrongType});
        }
        if constexpr (std::is_same_v<T, std::string>) {
            if (empty_is_missing && taken.empty()) {
                return std::unexpected(FieldFault{name, Fault::Missing});
            }
        }
        if (check != nullptr && !check(taken)) {
            return std::unexpected(FieldFault{name, Fault::Invalid});
        }
        out.*member = std::move(taken);
        return {};
    }
};

// Absent and null are none, written as null.
template <typename Record, typename T> struct Optional {
    const char* name;
    std::optional<T> Record::*member;

    Json write(const Record& record) const { return json_or_null(record.*member); }
    bool append_text(const Record& record, std::string& out) const {
        if (!(record.*member)) {
            out += "null";
            return true;
        }
        return detail::append_value_text(out, *(record.*member));
    }

    Taken read(const Json* value, Record& out) const {
        if (value == nullptr || value->is_null()) {
            (out.*member).reset();
            return {};
        }
        T taken{};
        if (!detail::read_value(*value, taken)) {
            return std::unexpected(FieldFault{name, Fault::WrongType});
        }
        out.*member = std::move(taken);
        return {};
    }
};

// A record inside a record; its own faults are reported as they are.
template <typename Record, typename Inner, typename InnerShape> struct Nested {
    const char* name;
    Inner Record::*member;
    InnerShape shape;

    Json write(const Record& record) const { return json_record::write(shape, record.*member); }
    bool append_text(const Record& record, std::string& out) const {
        return json_record::append_text(shape, record.*member, out);
    }

    Taken read(const Json* value, Record& out) const {
        if (value == nullptr || value->is_null()) {
            return std::unexpected(FieldFault{name, Fault::Missing});
        }
        out.*member = VARNIS_TRY(json_record::read(shape, *value));
        return {};
    }
};

// A JSON array of records.
template <typename Record, typename Inner, typename InnerShape> struct List {
    const char* name;
    std::vector<Inner> Record::*member;
    InnerShape shape;

    Json write(const Record& record) const {
        Json items = Json::array();
        for (const Inner& item : record.*member) {
            items.push_back(json_record::write(shape, item));
        }
        return items;
    }
    bool append_text(const Record& record, std::string& out) const {
        out.push_back('[');
        bool valid = true;
        bool first = true;
        for (const Inner& item : record.*member) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            valid = json_record::append_text(shape, item, out) && valid;
        }
        out.push_back(']');
        return valid;
    }

    Taken read(const Json* value, Record& out) const {
        if (value == nullptr || value->is_null()) {
            return std::unexpected(FieldFault{name, Fault::Missing});
        }
        if (!value->is_array()) {
            return std::unexpected(FieldFault{name, Fault::WrongType});
        }
        std::vector<Inner> items;
        items.reserve(value->size());
        for (const Json& item : *value) {
            items.push_back(VARNIS_TRY(json_record::read(shape, item)));
        }
        out.*member = std::move(items);
        return {};
    }
};

// A value written as its text; such records are written, never read.
template <typename Record, typename T> struct AsText {
    const char* name;
    T Record::*member;
    std::string_view (*text)(T);

    Json write(const Record& record) const { return Json(text(record.*member)); }
    bool append_text(const Record& record, std::string& out) const {
        return append_json_string(out, text(record.*member));
    }
};

template <typename Record, typename T>
constexpr Scalar<Record, T> field(const char* name, T Record::*member,
                                  Presence presence = Presence::Required) {
    return {name, member, presence};
}

template <typename Record, typename T>
constexpr Scalar<Record, T> checked(const char* name, T Record::*member, bool (*check)(const T&)) {
    return {name, member, Presence::Required, check};
}

// A text whose empty value counts as missing.
template <typename Record>
constexpr Scalar<Record, std::string> nonempty_text(const char* name, std::string Record::*member,
                                                    bool (*check)(const std::string&) = nullptr) {
    return {name, member, Presence::Required, check, true};
}

template <typename Record, typename T>
constexpr Optional<Record, T> optional(const char* name, std::optional<T> Record::*member) {
    return {name, member};
}

template <typename Record, typename Inner, typename InnerShape>
constexpr Nested<Record, Inner, InnerShape> nested(const char* name, Inner Record::*member,
                                                   InnerShape shape) {
    return {name, member, shape};
}

template <typename Record, typename Inner, typename InnerShape>
constexpr List<Record, Inner, InnerShape> list(const char* name, std::vector<Inner> Record::*member,
                                               InnerShape shape) {
    return {name, member, shape};
}

template <typename Record, typename T>
constexpr AsText<Record, T> as_text(const char* name, T Record::*member,
                                    std::string_view (*text)(T)) {
    return {name, member, text};
}

} // namespace varnis::json_record
