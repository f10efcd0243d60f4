#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_record.h"
#include "core/strict_json.h"
#include "manifest/canonical_json.h"
#include "manifest/canonical_stream.h"
#include "manifest/manifest_document.h"
#include "manifest/manifest_json.h"

// The manifest read through a whole tree of the document: the reference that
// the one-pass reader (manifest_document.h) must match exactly, in the tests
// and the fuzzers. No program of the launcher reads a tree of the manifest.
namespace varnis::test {

inline constexpr StrictJsonOptions kManifestJsonOptions = {.duplicates = DuplicateKeys::LastWins,
                                                           .max_depth = 127};

namespace tree {

inline bool plain_path(const std::string& path) {
    return is_plain_relative_path(path);
}

using json_record::checked;
using json_record::field;

// Every record may also come as an array of its values in field order.
using L = LaunchTargets;
inline constexpr auto kLaunchShape = json_record::object_or_array_shape<L>(
    3, checked("windows", &L::windows, plain_path), checked("macos", &L::macos, plain_path),
    checked("linux", &L::linux, plain_path));

// An entry's fields as the tree gives them, before they are packed into a
// ManifestFileEntry. The library keeps integers without fraction or exponent
// apart: 5 is unsigned, -1 signed, 5.0, 1e3 and anything beyond 64 bits a
// double.
struct EntryFields {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
};

using E = EntryFields;
inline constexpr auto kEntryShape = json_record::object_or_array_shape<E>(
    4, checked("path", &E::path, plain_path), field("size", &E::size), field("sha256", &E::sha256),
    field("url", &E::url));

struct FileList {
    const char* name = "files";

    json_record::Taken read(const nlohmann::ordered_json* value, GameManifest& out) const {
        using json_record::Fault;
        using json_record::FieldFault;
        if (value == nullptr || value->is_null()) {
            return std::unexpected(FieldFault{name, Fault::Missing});
        }
        if (!value->is_array()) {
            return std::unexpected(FieldFault{name, Fault::WrongType});
        }
        std::vector<ManifestFileEntry> items;
        items.reserve(value->size());
        for (const auto& item : *value) {
            const EntryFields entry = VARNIS_TRY(json_record::read(kEntryShape, item));
            items.emplace_back(entry.path, entry.size, entry.sha256, entry.url);
        }
        out.files = std::move(items);
        return {};
    }
};

using M = GameManifest;
inline constexpr auto kManifestShape = json_record::object_or_array_shape<M>(
    5, field("game", &M::game), field("version", &M::version),
    field("min_launcher", &M::min_launcher),
    json_record::nested("launch", &M::launch, kLaunchShape), FileList{},
    json_record::optional("signature", &M::signature));

} // namespace tree

// The record of a tree by the rules of read_manifest_document; a top-level
// array is a record here, though it has no canonical form.
inline Result<GameManifest> read_game_manifest(const nlohmann::ordered_json& value) {
    auto manifest = json_record::read(tree::kManifestShape, value);
    if (!manifest || !files_can_settle(manifest->files)) {
        return fail(kManifestRejectedMessage);
    }
    return std::move(*manifest);
}

inline std::optional<ManifestDocument> read_through_tree(std::string_view text) {
    const auto document = parse_json_strict(text, kManifestJsonOptions);
    if (!document) {
        return std::nullopt;
    }
    auto manifest = read_game_manifest(*document);
    auto canonical = canonical_manifest_bytes(*document);
    if (!manifest || !canonical) {
        return std::nullopt;
    }
    return ManifestDocument{std::move(*manifest), std::move(*canonical)};
}

// The reader's events handed to a CanonicalStream alone, for any document.
class CanonicalStreamFeeder : public SaxTypes<nlohmann::ordered_json> {
public:
    using Json = nlohmann::ordered_json;

    bool null() { return stream_.scalar(Json(nullptr)); }
    bool boolean(bool value) { return stream_.scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return stream_.scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return stream_.scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return stream_.scalar(Json(value)); }
    bool string(string_t& value) {
        stream_.string(value);
        return true;
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        stream_.start_object();
        return true;
    }
    bool start_array(std::size_t) {
        stream_.start_array();
        return true;
    }
    bool end_object() {
        stream_.end_object();
        return true;
    }
    bool end_array() {
        stream_.end_array();
        return true;
    }
    bool key(string_t& key) {
        stream_.key(key);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }

    std::string take() { return stream_.take(); }

private:
    CanonicalStream stream_{std::string("signature")};
};

// The canonical stream's text of a document the strict reader accepts.
inline std::optional<std::string> canonical_through_stream(std::string_view text) {
    CanonicalStreamFeeder feeder;
    if (!parse_json_strict(text, {.duplicates = DuplicateKeys::LastWins, .max_depth = 100000}) ||
        !nlohmann::ordered_json::sax_parse(text, &feeder)) {
        return std::nullopt;
    }
    return feeder.take();
}

} // namespace varnis::test
