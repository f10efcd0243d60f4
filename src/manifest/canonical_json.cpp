#include "manifest/canonical_json.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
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

// Writes `value` with every object's members in key order, sorting pointers
// to the members instead of copying the document. At the top level the member
// `skipped` (when given) is left out.
bool write_sorted(std::string& out, const Json& value, const std::string* skipped = nullptr) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return true;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case Json::value_t::number_unsigned:
        fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
        return true;
    case Json::value_t::number_integer:
        fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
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
        append_json_string(out, value.get_ref<const std::string&>());
        return true;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (!write_sorted(out, element)) {
                return false;
            }
        }
        out.push_back(']');
        return true;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const Member* member : members_by_key(value)) {
            if (skipped != nullptr && member->first == *skipped) {
                continue;
            }
            if (!first) {
                out.push_back(',');
            }
            first = false;
            append_json_string(out, member->first);
            out.push_back(':');
            if (!write_sorted(out, member->second)) {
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

bool append_canonical_json(std::string& out, const Json& value) {
    return write_sorted(out, value);
}

Result<std::string> canonical_manifest_bytes(const Json& document) {
    if (!document.is_object()) {
        return fail(kManifestRejectedMessage);
    }
    static const std::string kSignatureKey = "signature";
    std::string out;
    if (!write_sorted(out, document, &kSignatureKey)) {
        return fail(kManifestRejectedMessage);
    }
    return out;
}

} // namespace varnis
