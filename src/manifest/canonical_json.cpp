#include "manifest/canonical_json.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "manifest/game_manifest.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;
using Member = std::pair<const std::string, Json>;

// Members in byte order of their keys. std::string compares through
// char_traits<char>, which orders like memcmp: by unsigned byte.
std::vector<const Member*> members_by_key(const Json& object) {
    std::vector<const Member*> members;
    members.reserve(object.size());
    for (const Member& member : object.get_ref<const Json::object_t&>()) {
        members.push_back(&member);
    }
    std::sort(members.begin(), members.end(),
              [](const Member* a, const Member* b) { return a->first < b->first; });
    return members;
}

void append_object_member(Json& object, const std::string& key, Json value) {
    // The keys are unique already, so the container's own linear look-up
    // for an existing key is skipped.
    auto& container = object.get_ref<Json::object_t&>();
    container.Container::emplace_back(key, std::move(value));
}

void write_string(std::string& out, const std::string& text) {
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(byte));
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

bool write_value(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return true;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case Json::value_t::number_unsigned:
        out += fmt::format("{}", value.get<std::uint64_t>());
        return true;
    case Json::value_t::number_integer:
        out += fmt::format("{}", value.get<std::int64_t>());
        return true;
    case Json::value_t::number_float: {
        // The reader never yields these; a value built in code might, and
        // JSON has no spelling for it.
        if (!std::isfinite(value.get<double>())) {
            return false;
        }
        out += value.dump(); // the writer's shortest round-trip form
        return true;
    }
    case Json::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        return true;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (!write_value(out, element)) {
                return false;
            }
        }
        out.push_back(']');
        return true;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        // Written in stored order: the caller has sorted the members.
        for (const Member& member : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            write_string(out, member.first);
            out.push_back(':');
            if (!write_value(out, member.second)) {
                return false;
            }
        }
        out.push_back('}');
        return true;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        return false;
    }
    return false;
}

} // namespace

Json sort_json_value(const Json& value) {
    if (value.is_object()) {
        Json sorted = Json::object();
        for (const Member* member : members_by_key(value)) {
            append_object_member(sorted, member->first, sort_json_value(member->second));
        }
        return sorted;
    }
    if (value.is_array()) {
        Json sorted = Json::array();
        for (const Json& element : value) {
            sorted.push_back(sort_json_value(element));
        }
        return sorted;
    }
    return value;
}

Result<std::string> canonical_manifest_bytes(const Json& document) {
    if (!document.is_object()) {
        return fail(kManifestRejectedMessage);
    }
    Json unsigned_document = Json::object();
    for (const Member& member : document.get_ref<const Json::object_t&>()) {
        if (member.first != "signature") {
            append_object_member(unsigned_document, member.first, member.second);
        }
    }
    std::string out;
    if (!write_value(out, sort_json_value(unsigned_document))) {
        return fail(kManifestRejectedMessage);
    }
    return out;
}

} // namespace varnis
