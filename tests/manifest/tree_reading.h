#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/strict_json.h"
#include "manifest/canonical_json.h"
#include "manifest/canonical_stream.h"
#include "manifest/manifest_document.h"
#include "manifest/manifest_json.h"

// The manifest read through a whole tree of the document: the reference that
// the one-pass reader must match exactly.
namespace varnis::test {

inline constexpr StrictJsonOptions kManifestJsonOptions = {.duplicates = DuplicateKeys::LastWins,
                                                           .max_depth = 127};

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
