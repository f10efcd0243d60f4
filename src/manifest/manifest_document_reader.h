#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sax_file.h"
#include "core/sha256.h"
#include "core/strict_json.h"
#include "manifest/canonical_stream.h"
#include "manifest/game_manifest.h"
#include "manifest/manifest_document.h"

namespace varnis {

// What the reader's outermost value is.
enum class Outermost : std::uint8_t {
    Manifest,
    // An array holding a run of a manifest's file list (FileListSplit).
    FileListPart,
};

// An entry of a FileListPart: its block (ManifestFileEntry::encode) is the
// next `block_bytes` of the part's `blocks`. The entries themselves are made
// by the thread that takes the part: the helpers would otherwise take turns
// at the one shared heap for every entry's block.
struct StagedEntry {
    std::uint32_t block_bytes;
    Sha256Digest digest;
};

// A run of a file list read on its own: its entries, its values' canonical
// text inside the array's brackets, and whether an entry was not a valid one.
struct FileListPart {
    bool read = false;
    bool broken = false;
    std::string canonical;
    std::vector<StagedEntry> entries;
    std::string blocks;

    void append_to(std::vector<ManifestFileEntry>& files) const;
};

// Puts the file list's values in place while the manifest around the emptied
// list is read: the values' canonical text into the list's, the entries into
// the record's list; marks the list broken when an entry was invalid. False
// when a part could not be read.
using FillFileList =
    std::function<bool(CanonicalStream&, std::vector<ManifestFileEntry>&, bool& broken)>;

// The one pass over a manifest text as the JSON library's SAX handler: every
// event goes to the canonical writer and to the record. Only the record's own
// fields are kept; every other value is seen by the canonical writer alone.
class ManifestDocumentReader : public SaxTypes<nlohmann::ordered_json> {
public:
    using Json = nlohmann::ordered_json;

    // The number of a member the record does not know.
    static constexpr unsigned kOtherField = 31;

    explicit ManifestDocumentReader(std::size_t text_size,
                                    Outermost outermost = Outermost::Manifest)
        : text_size_(text_size), outermost_(outermost) {}

    // Reads the whole text, or the file's bytes from where they stand,
    // through this reader; false when it is not one JSON document (white
    // space around it allowed) or the reader refused it. A byte-order mark
    // would be skipped silently: the callers refuse one first.
    bool parse(std::string_view text);
    bool parse(FileBytes& bytes);

    // Starts over with a FileListPart of `text_size` bytes, written into
    // `buffers`: a helper reads many parts with one reader, which keeps
    // its buffers from one to the next.
    void start_part(std::size_t text_size, FileListPart buffers);

    // Has the first file list fill itself with `fill` when it opens.
    void fill_file_list(FillFileList fill) { fill_ = std::move(fill); }
    bool filled() const { return filled_; }

    // After a successful parse.
    Result<ManifestDocument> take_document(SettleCheck settle);
    // After a successful parse of a FileListPart.
    FileListPart take_part();

    // The SAX events.
    bool null();
    bool boolean(bool value);
    bool number_integer(number_integer_t value);
    bool number_unsigned(number_unsigned_t value);
    bool number_float(number_float_t value, const string_t&);
    bool string(string_t& value);
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object();
    bool end_array();
    bool key(string_t& key);
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }

private:
    // What a container is to the record being read.
    enum class Role : std::uint8_t { Manifest, Launch, Files, Entry, Other };
    enum class Kind : std::uint8_t { Null, Text, Unsigned, OtherScalar, Object, Array };

    struct Value {
        Kind kind;
        const std::string* text = nullptr;
        std::uint64_t number = 0;
    };

    struct Container {
        Role role;
        bool object;
        // The values an array has held so far.
        std::size_t count = 0;
        // The field of the member being read (objects).
        unsigned field = kOtherField;
        // The fields whose last value was good: a later member with the same
        // key replaces the earlier one.
        unsigned good = 0;
        // An array with more values than the record has fields.
        bool overlong = false;

        void settle(unsigned bit, bool is_good) {
            good = is_good ? good | (1u << bit) : good & ~(1u << bit);
        }
    };

    bool open(bool object);
    void close();
    void keep_entry();
    // A value (a scalar, or a container about to open) for the innermost
    // container; the role the value has when it is a container.
    bool take(const Value& value);
    Role place(const Value& value);
    Role place_in_manifest(Container& manifest, unsigned field, const Value& value);
    void place_in_launch(Container& launch, unsigned field, const Value& value);
    void place_in_entry(Container& entry, unsigned field, const Value& value);

    std::size_t text_size_;
    Outermost outermost_;
    FillFileList fill_;
    bool filled_ = false;
    std::size_t part_values_ = 0;
    FileListPart part_;
    CanonicalStream canonical_{std::string("signature")};
    std::vector<Container> containers_;
    GameManifest manifest_;
    // The entry being read; its texts keep their room from one entry to the
    // next.
    struct {
        std::string path;
        std::uint64_t size = 0;
        std::string sha256;
        std::string url;
    } entry_;
    bool files_broken_ = false;
    bool signature_wrong_ = false;
    bool complete_ = false;
};

} // namespace varnis
