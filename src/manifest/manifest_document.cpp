#include "manifest/manifest_document.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ordered_work.h"
#include "core/posix_io.h"
#include "core/sax_file.h"
#include "core/strict_json.h"
#include "manifest/canonical_stream.h"
#include "manifest/file_list_split.h"
#include "manifest/manifest_json.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

// A 128th level of arrays and objects fails.
constexpr std::size_t kMaxNesting = 127;

// What a container is to the record being read.
enum class Role : std::uint8_t { Manifest, Launch, Files, Entry, Other };

// The manifest's members; a launch target or a file entry numbers its fields
// in field order (windows, macos, linux; path, size, sha256, url), which is
// also the array form's order.
enum ManifestField : unsigned { kGame, kVersion, kMinLauncher, kLaunch, kFiles, kSignature };
constexpr unsigned kOtherField = 31;
constexpr unsigned kManifestFields =
    (1u << kGame) | (1u << kVersion) | (1u << kMinLauncher) | (1u << kLaunch) | (1u << kFiles);
constexpr unsigned kLaunchFieldCount = 3;
// {"path":"","size":0,"sha256":"","url":""} and a comma; the array form is
// shorter but rare.
constexpr std::size_t kShortestEntryBytes = 42;
constexpr unsigned kEntryFieldCount = 4;

unsigned all_of(unsigned count) {
    return (1u << count) - 1;
}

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
    // The fields whose last value was good: a later member with the same key
    // replaces the earlier one.
    unsigned good = 0;
    // An array with more values than the record has fields.
    bool overlong = false;

    void settle(unsigned bit, bool is_good) {
        good = is_good ? good | (1u << bit) : good & ~(1u << bit);
    }
};

unsigned manifest_field(std::string_view key) {
    static constexpr std::pair<std::string_view, unsigned> kFields[] = {
        {"game", kGame},     {"version", kVersion}, {"min_launcher", kMinLauncher},
        {"launch", kLaunch}, {"files", kFiles},     {"signature", kSignature}};
    for (const auto& [name, field] : kFields) {
        if (key == name) {
            return field;
        }
    }
    return kOtherField;
}

template <std::size_t N>
unsigned field_number(std::string_view key, const std::string_view (&names)[N]) {
    const auto it = std::find(std::begin(names), std::end(names), key);
    return it == std::end(names) ? kOtherField : static_cast<unsigned>(it - std::begin(names));
}

constexpr std::string_view kLaunchNames[] = {"windows", "macos", "linux"};
constexpr std::string_view kEntryNames[] = {"path", "size", "sha256", "url"};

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

    void append_to(std::vector<ManifestFileEntry>& files) const {
        std::string_view rest = blocks;
        for (const StagedEntry& entry : entries) {
            files.push_back(
                ManifestFileEntry::from_block(rest.substr(0, entry.block_bytes), entry.digest));
            rest.remove_prefix(entry.block_bytes);
        }
    }
};

// Puts the file list's values in place while the manifest around the emptied
// list is read: the values' canonical text into the list's, the entries into
// the record's list; marks the list broken when an entry was invalid. False
// when a part could not be read.
using FillFileList =
    std::function<bool(CanonicalStream&, std::vector<ManifestFileEntry>&, bool& broken)>;

bool take_text(const Value& value, std::string& target) {
    if (value.kind != Kind::Text) {
        return false;
    }
    target.assign(*value.text);
    return true;
}

// The SAX handler: every event goes to the canonical writer and to the
// record. Only the record's own fields are kept; every other value is seen
// by the canonical writer alone.
class ManifestDocumentReader : public SaxTypes<Json> {
public:
    explicit ManifestDocumentReader(std::size_t text_size,
                                    Outermost outermost = Outermost::Manifest)
        : text_size_(text_size), outermost_(outermost) {}

    // Starts over with a FileListPart of `text_size` bytes, written into
    // `buffers`: a helper reads many parts with one reader, which keeps
    // its buffers from one to the next.
    void start_part(std::size_t text_size, FileListPart buffers) {
        text_size_ = text_size;
        containers_.clear();
        part_values_ = 0;
        files_broken_ = false;
        signature_wrong_ = false;
        complete_ = false;
        part_ = std::move(buffers);
        part_.entries.clear();
        part_.blocks.clear();
        canonical_.restart(std::move(part_.canonical));
    }

    // Has the first file list fill itself with `fill` when it opens.
    void fill_file_list(FillFileList fill) { fill_ = std::move(fill); }
    bool filled() const { return filled_; }

    bool null() { return take({Kind::Null}) && canonical_.scalar(Json(nullptr)); }
    bool boolean(bool value) { return take({Kind::OtherScalar}) && canonical_.scalar(Json(value)); }
    bool number_integer(number_integer_t value) {
        return take({Kind::OtherScalar}) && canonical_.scalar(Json(value));
    }
    bool number_unsigned(number_unsigned_t value) {
        return take({Kind::Unsigned, nullptr, value}) && canonical_.scalar(Json(value));
    }
    bool number_float(number_float_t value, const string_t&) {
        return take({Kind::OtherScalar}) && canonical_.scalar(Json(value));
    }
    bool string(string_t& value) {
        if (!take({Kind::Text, &value})) {
            return false;
        }
        canonical_.string(value);
        return true;
    }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() {
        close();
        canonical_.end_object();
        return true;
    }
    bool end_array() {
        close();
        canonical_.end_array();
        return true;
    }

    bool key(string_t& key) {
        Container& object = containers_.back();
        switch (object.role) {
        case Role::Manifest:
            object.field = manifest_field(key);
            break;
        case Role::Launch:
            object.field = field_number(key, kLaunchNames);
            break;
        case Role::Entry:
            object.field = field_number(key, kEntryNames);
            break;
        case Role::Files:
        case Role::Other:
            break;
        }
        canonical_.key(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }

    // After a successful parse.
    Result<ManifestDocument> take_document(SettleCheck settle) {
        if (!complete_ || (settle == SettleCheck::Included && !files_can_settle(manifest_.files))) {
            return fail(kManifestRejectedMessage);
        }
        return ManifestDocument{std::move(manifest_), canonical_.take()};
    }

    // After a successful parse of a FileListPart.
    FileListPart take_part() {
        part_.read = complete_ && part_values_ > 0;
        part_.broken = files_broken_;
        part_.canonical = canonical_.take();
        return std::move(part_);
    }

private:
    bool open(bool object) {
        // A part's array stands for the file list, one level in.
        const std::size_t outer_levels = outermost_ == Outermost::FileListPart ? 1 : 0;
        if (containers_.size() + outer_levels >= kMaxNesting) {
            return false;
        }
        Role role = Role::Manifest;
        if (containers_.empty()) {
            if (outermost_ == Outermost::FileListPart) {
                if (object) {
                    return false;
                }
                role = Role::Files;
                // The parts waiting to be taken hold these: room for what a
                // pretty manifest's part needs, grown once for a compact one.
                part_.blocks.reserve(text_size_ / 4);
                canonical_.reserve_value(text_size_ * 3 / 4);
            } else if (!object) {
                // The canonical form needs an object at the top.
                return false;
            }
        } else {
            role = place({object ? Kind::Object : Kind::Array});
        }
        if (role == Role::Files && outermost_ == Outermost::Manifest) {
            // The file list is nearly the whole document; its canonical
            // text is shorter than the text it is read from.
            canonical_.reserve_value(text_size_);
        }
        containers_.push_back(Container{.role = role, .object = object});
        if (object) {
            canonical_.start_object();
        } else {
            canonical_.start_array();
        }
        if (role == Role::Files && fill_ && !filled_) {
            filled_ = true;
            return fill_(canonical_, manifest_.files, files_broken_);
        }
        return true;
    }

    void close() {
        const Container done = containers_.back();
        containers_.pop_back();
        switch (done.role) {
        case Role::Manifest:
            complete_ = done.good == kManifestFields && !signature_wrong_;
            break;
        case Role::Launch:
            containers_.back().settle(kLaunch,
                                      !done.overlong && done.good == all_of(kLaunchFieldCount) &&
                                          is_plain_relative_path(manifest_.launch.windows) &&
                                          is_plain_relative_path(manifest_.launch.macos) &&
                                          is_plain_relative_path(manifest_.launch.linux));
            break;
        case Role::Files:
            if (containers_.empty()) {
                part_values_ = done.count;
                complete_ = true;
            } else {
                containers_.back().settle(kFiles, !files_broken_);
            }
            break;
        case Role::Entry:
            if (!done.overlong && done.good == all_of(kEntryFieldCount) &&
                is_plain_relative_path(entry_.path)) {
                keep_entry();
            } else {
                files_broken_ = true;
            }
            break;
        case Role::Other:
            break;
        }
    }

    void keep_entry() {
        if (outermost_ != Outermost::FileListPart) {
            manifest_.files.emplace_back(entry_.path, entry_.size, entry_.sha256, entry_.url);
            return;
        }
        StagedEntry& staged = part_.entries.emplace_back();
        // A part is a few kilobytes, so its blocks' lengths fit.
        staged.block_bytes = static_cast<std::uint32_t>(ManifestFileEntry::encode(
            entry_.path, entry_.size, entry_.sha256, entry_.url, part_.blocks, staged.digest));
    }

    // A value (a scalar, or a container about to open) for the innermost
    // container; the role the value has when it is a container.
    bool take(const Value& value) {
        if (containers_.empty()) {
            return false; // a scalar document
        }
        (void)place(value);
        return true;
    }

    Role place(const Value& value) {
        Container& parent = containers_.back();
        unsigned field = parent.field;
        if (!parent.object) {
            field = static_cast<unsigned>(std::min<std::size_t>(parent.count++, kOtherField));
        }
        switch (parent.role) {
        case Role::Manifest:
            return place_in_manifest(parent, field, value);
        case Role::Launch:
            place_in_launch(parent, field, value);
            return Role::Other;
        case Role::Files:
            if (value.kind == Kind::Object || value.kind == Kind::Array) {
                return Role::Entry;
            }
            files_broken_ = true;
            return Role::Other;
        case Role::Entry:
            place_in_entry(parent, field, value);
            return Role::Other;
        case Role::Other:
            break;
        }
        return Role::Other;
    }

    Role place_in_manifest(Container& manifest, unsigned field, const Value& value) {
        switch (field) {
        case kGame:
            manifest.settle(field, take_text(value, manifest_.game));
            break;
        case kVersion:
            manifest.settle(field, take_text(value, manifest_.version));
            break;
        case kMinLauncher:
            manifest.settle(field, take_text(value, manifest_.min_launcher));
            break;
        case kLaunch:
            // Settled when the record closes.
            manifest.settle(field, false);
            if (value.kind == Kind::Object || value.kind == Kind::Array) {
                return Role::Launch;
            }
            break;
        case kFiles:
            manifest.settle(field, false);
            if (value.kind == Kind::Array) {
                manifest_.files.clear();
                // Room for as many entries as the text could hold, each
                // at its shortest: the pages never written take no memory,
                // while a growing list would write its entries twice.
                manifest_.files.reserve(text_size_ / kShortestEntryBytes);
                files_broken_ = false;
                return Role::Files;
            }
            break;
        case kSignature:
            // Absent and null are none.
            manifest_.signature.reset();
            signature_wrong_ = value.kind != Kind::Null && value.kind != Kind::Text;
            if (value.kind == Kind::Text) {
                manifest_.signature = *value.text;
            }
            break;
        default:
            break;
        }
        return Role::Other;
    }

    void place_in_launch(Container& launch, unsigned field, const Value& value) {
        std::string* const targets[] = {&manifest_.launch.windows, &manifest_.launch.macos,
                                        &manifest_.launch.linux};
        if (field >= kLaunchFieldCount) {
            launch.overlong = launch.overlong || !launch.object;
            return;
        }
        launch.settle(field, take_text(value, *targets[field]));
    }

    void place_in_entry(Container& entry, unsigned field, const Value& value) {
        switch (field) {
        case 0:
            entry.settle(field, take_text(value, entry_.path));
            break;
        case 1:
            entry.settle(field, value.kind == Kind::Unsigned);
            entry_.size = value.number;
            break;
        case 2:
            entry.settle(field, take_text(value, entry_.sha256));
            break;
        case 3:
            entry.settle(field, take_text(value, entry_.url));
            break;
        default:
            entry.overlong = entry.overlong || !entry.object;
            break;
        }
    }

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

// The library would skip a byte-order mark silently, so the callers refuse
// one first.
template <typename Input>
Result<ManifestDocument> read_document(std::size_t text_size, SettleCheck settle, Input&& parse) {
    ManifestDocumentReader reader(text_size);
    try {
        if (!parse(reader)) {
            return fail(kManifestRejectedMessage);
        }
    } catch (const std::exception&) {
        return fail(kManifestRejectedMessage);
    }
    return reader.take_document(settle);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A shorter document is read in one pass: the gain would be small.
constexpr std::size_t kSplitDocumentBytes = 1024 * 1024;
// Small parts keep what waits to be taken small: a few helpers' worth of
// parts is all that is held beside the record.
constexpr std::size_t kListPartBytes = 16 * 1024;

// What a thread keeps from one part to the next.
struct PartScratch {
    std::string text;
    std::optional<ManifestDocumentReader> reader;
};

// The buffers of parts already taken, for the next parts to fill.
class SpareParts {
public:
    FileListPart take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return {};
        }
        FileListPart part = std::move(spare_.back());
        spare_.pop_back();
        return part;
    }
    void give(FileListPart part) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(part));
    }

private:
    std::mutex mutex_;
    std::vector<FileListPart> spare_;
};

FileListPart read_list_part(const ReadDocumentBytes& read, ByteRange range, PartScratch& scratch,
                            SpareParts& spare) {
    std::string& text = scratch.text;
    text.assign(range.end - range.begin + 2, '\0');
    text.front() = '[';
    text.back() = ']';
    if (!read(range.begin, range.end - range.begin, text.data() + 1)) {
        return {};
    }
    if (!scratch.reader) {
        scratch.reader.emplace(text.size(), Outermost::FileListPart);
    }
    ManifestDocumentReader& reader = *scratch.reader;
    reader.start_part(text.size(), spare.take());
    try {
        if (!Json::sax_parse(text, &reader, Json::input_format_t::json, true)) {
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
    return reader.take_part();
}

// Reads a large manifest with its file list cut in parts (FileListSplit),
// read on helper threads while the rest is read around the emptied list.
// nullopt when the text is not cut or any of it fails to read: the one-pass
// reader then gives the answer, a rejection included, so a text that only
// looks like a manifest costs at most a second reading.
std::optional<Result<ManifestDocument>> read_in_parts(std::size_t text_size, SettleCheck settle,
                                                      const ReadDocumentBytes& read) {
    if (text_size < kSplitDocumentBytes) {
        return std::nullopt;
    }
    const std::size_t helpers = spare_processors();
    if (helpers == 0) {
        return std::nullopt;
    }
    const auto split = split_file_list(text_size, read, kListPartBytes);
    if (!split) {
        return std::nullopt;
    }
    const std::size_t head = split->open + 1;
    std::string outer(head + (text_size - split->close), '\0');
    if (!read(0, head, outer.data()) ||
        !read(split->close, text_size - split->close, outer.data() + head)) {
        return std::nullopt;
    }
    SpareParts spare;
    OrderedWork<FileListPart, PartScratch> parts(
        split->parts.size(), helpers, 2 * helpers, [&](std::size_t i, PartScratch& scratch) {
            return read_list_part(read, split->parts[i], scratch, spare);
        });
    ManifestDocumentReader reader(text_size);
    reader.fill_file_list([&](CanonicalStream& canonical, std::vector<ManifestFileEntry>& files,
                              bool& broken) {
        for (std::size_t i = 0; i < split->parts.size(); ++i) {
            FileListPart part = parts.take_next();
            if (!part.read) {
                return false;
            }
            canonical.values(std::string_view(part.canonical).substr(1, part.canonical.size() - 2));
            part.append_to(files);
            broken = broken || part.broken;
            spare.give(std::move(part));
        }
        return true;
    });
    try {
        if (!Json::sax_parse(outer, &reader, Json::input_format_t::json, true) ||
            !reader.filled()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto document = reader.take_document(settle);
    if (!document) {
        return std::nullopt;
    }
    return document;
}

// Reads from `fd` at any offset, as the parts' threads need.
ReadDocumentBytes read_at(int fd) {
    return [fd](std::uint64_t offset, std::size_t size, char* out) {
        return !sys::pread_all(fd, out, size, static_cast<off_t>(offset));
    };
}

} // namespace

Result<ManifestDocument> read_manifest_document(std::string_view text, SettleCheck settle) {
    if (text.starts_with(kByteOrderMark)) {
        return fail(kManifestRejectedMessage);
    }
    const auto copy = [text](std::uint64_t offset, std::size_t size, char* out) {
        if (offset > text.size() || size > text.size() - offset) {
            return false;
        }
        text.copy(out, size, offset);
        return true;
    };
    if (auto parted = read_in_parts(text.size(), settle, copy)) {
        return std::move(*parted);
    }
    return read_document(text.size(), settle, [&](ManifestDocumentReader& reader) {
        return Json::sax_parse(text, &reader, Json::input_format_t::json, true);
    });
}

Result<ManifestDocument> read_manifest_document_file(const std::filesystem::path& path,
                                                     SettleCheck settle) {
    FileBytes bytes(path);
    if (!bytes.opened() || bytes.starts_with(kByteOrderMark)) {
        return fail(kManifestRejectedMessage);
    }
    if (auto parted = read_in_parts(bytes.size(), settle, read_at(bytes.descriptor()))) {
        return std::move(*parted);
    }
    return read_document(bytes.size(), settle, [&](ManifestDocumentReader& reader) {
        return Json::sax_parse(bytes.begin(), bytes.end(), &reader, Json::input_format_t::json,
                               true) &&
               !bytes.failed();
    });
}

} // namespace varnis
