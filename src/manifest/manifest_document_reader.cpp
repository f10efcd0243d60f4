/*
 * Reads a manifest in one pass as nlohmann's SAX handler. Each event first goes through take and
 * place, which use the innermost open container to decide what the value means to the record; then
 * it goes to the canonical writer. Open containers are a stack of Container frames, and each frame
 * keeps a bit set of the fields whose latest value was good. close() turns those bits into the
 * parent's verdict or into complete_. After start_part, a reader reads one FileListPart instead of
 * a whole manifest, staging each entry as an encoded block. take_document and take_part read the
 * state a parse left.
 */
#include "manifest/manifest_document_reader.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "manifest/manifest_json.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

// A 128th level of arrays and objects fails.
constexpr std::size_t kMaxNesting = 127;

// The manifest's members; a launch target or a file entry numbers its fields
// in field order (windows, macos, linux; path, size, sha256, url), which is
// also the array form's order.
enum ManifestField : unsigned { kGame, kVersion, kMinLauncher, kLaunch, kFiles, kSignature };
constexpr unsigned kOtherField = ManifestDocumentReader::kOtherField;
// This is bits 0 to 4, 0x1F. Every member except signature must end good for the record to be
// complete, so signature may be absent.
constexpr unsigned kManifestFields =
    (1u << kGame) | (1u << kVersion) | (1u << kMinLauncher) | (1u << kLaunch) | (1u << kFiles);
constexpr unsigned kLaunchFieldCount = 3;
// {"path":"","size":0,"sha256":"","url":""} and a comma; the array form is
// shorter but rare.
constexpr std::size_t kShortestEntryBytes = 42;
constexpr unsigned kEntryFieldCount = 4;

// all_of(3) is 0b111 and all_of(4) is 0b1111. These are the good bits a launch target or a file
// entry needs from its fields, numbered from 0.
unsigned all_of(unsigned count) {
    return (1u << count) - 1;
}

// A linear search over six names. Any other key, including one that differs only in case, numbers
// as kOtherField, and its value is ignored.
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

// A key's number is its place in `names`, so kLaunchNames and kEntryNames number fields the same
// way as the array form's positions. An unknown key gives kOtherField.
template <std::size_t N>
unsigned field_number(std::string_view key, const std::string_view (&names)[N]) {
    const auto it = std::find(std::begin(names), std::end(names), key);
    return it == std::end(names) ? kOtherField : static_cast<unsigned>(it - std::begin(names));
}

constexpr std::string_view kLaunchNames[] = {"windows", "macos", "linux"};
constexpr std::string_view kEntryNames[] = {"path", "size", "sha256", "url"};

// Only a text value carries its text.
bool take_text(const std::string* text, std::string& target) {
    // A non-text value leaves `target` as it was. The caller clears the field's good bit instead,
    // so the record fails even though an earlier value's text remains.
    if (text == nullptr) {
        return false;
    }
    target.assign(*text);
    return true;
}

} // namespace

// Cuts `blocks` into consecutive runs of each entry's block_bytes, in entry order. Each run is
// copied into its own ManifestFileEntry, so `blocks` may be reused afterwards.
void FileListPart::append_to(std::vector<ManifestFileEntry>& files) const {
    std::string_view rest = blocks;
    for (const StagedEntry& entry : entries) {
        files.push_back(
            ManifestFileEntry::from_block(rest.substr(0, entry.block_bytes), entry.digest));
        rest.remove_prefix(entry.block_bytes);
    }
}

// The final true makes parsing strict, so anything after the one value fails. An exception thrown
// by the library or by the canonical writer becomes a plain failure.
bool ManifestDocumentReader::parse(std::string_view text) {
    try {
        return Json::sax_parse(text, this, Json::input_format_t::json, true);
    } catch (const std::exception&) {
        return false;
    }
}

bool ManifestDocumentReader::parse(FileBytes& bytes) {
    try {
        // The bytes' read error is checked after parsing, so a failed read fails the parse even if
        // the bytes read so far formed a complete document.
        return Json::sax_parse(bytes.begin(), bytes.end(), this, Json::input_format_t::json,
                               true) &&
               !bytes.failed();
    } catch (const std::exception&) {
        return false;
    }
}

// Resets only the per-part state; fill_, filled_ and the record stay. Clearing entries and blocks
// keeps their capacity, so a helper reading many parts mostly allocates for its first ones.
void ManifestDocumentReader::start_part(std::size_t text_size, FileListPart buffers) {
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

// Only the close of a well-formed top-level record sets complete_. A record with a missing or bad
// field therefore fails here even though the parse itself succeeded.
Result<ManifestDocument> ManifestDocumentReader::take_document(SettleCheck settle) {
    if (!complete_ || (settle == SettleCheck::Included && !files_can_settle(manifest_.files))) {
        return fail(kManifestRejectedMessage);
    }
    return ManifestDocument{std::move(manifest_), canonical_.take()};
}

FileListPart ManifestDocumentReader::take_part() {
    // An empty part array parses but counts as not read, since part_values_ is the array's value
    // count.
    part_.read = complete_ && part_values_ > 0;
    part_.broken = files_broken_;
    part_.canonical = canonical_.take();
    return std::move(part_);
}

// Every scalar event first places the value in the record, where take refuses a scalar document.
// It then writes the value canonically, so the writer sees every value, whether it is kept or not.
bool ManifestDocumentReader::null() {
    return take({Kind::Null}) && canonical_.scalar(Json(nullptr));
}

bool ManifestDocumentReader::boolean(bool value) {
    return take({Kind::OtherScalar}) && canonical_.scalar(Json(value));
}

bool ManifestDocumentReader::number_integer(number_integer_t value) {
    return take({Kind::OtherScalar}) && canonical_.scalar(Json(value));
}

bool ManifestDocumentReader::number_unsigned(number_unsigned_t value) {
    // Only a non-negative integer that fits 64 bits arrives here with its value. Negative integers
    // and floats arrive as OtherScalar, so an entry's size accepts only this kind.
    return take({Kind::Unsigned, nullptr, value}) && canonical_.scalar(Json(value));
}

bool ManifestDocumentReader::number_float(number_float_t value, const string_t&) {
    return take({Kind::OtherScalar}) && canonical_.scalar(Json(value));
}

bool ManifestDocumentReader::string(string_t& value) {
    if (!take({Kind::Text, &value})) {
        return false;
    }
    canonical_.string(value);
    return true;
}

bool ManifestDocumentReader::end_object() {
    close();
    canonical_.end_object();
    return true;
}

bool ManifestDocumentReader::end_array() {
    close();
    canonical_.end_array();
    return true;
}

// Records which field the coming value fills; the number stays in the frame until the next key.
// Files frames are always arrays, and values in Other frames are not read by field.
bool ManifestDocumentReader::key(string_t& key) {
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

bool ManifestDocumentReader::open(bool object) {
    // A part's array stands for the file list, one level in.
    const std::size_t outer_levels = outermost_ == Outermost::FileListPart ? 1 : 0;
    // Counts the containers already open. In a manifest, opening a 128th level fails because 127
    // >= kMaxNesting. A part's array adds one level, so it counts as the file list at the second
    // level, as it sits in a manifest.
    if (containers_.size() + outer_levels >= kMaxNesting) {
        return false;
    }
    Role role = Role::Manifest;
    // The outermost container decides what the reader is reading: a part must be an array, which
    // is itself the file list, and a manifest must be an object.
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
        // An inner container gets its role from its parent, as a value placed there.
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
    // Only the first file list opened is filled. A fill that fails, such as when a part could not
    // be read, aborts the whole parse because this SAX event returns false.
    if (role == Role::Files && fill_ && !filled_) {
        filled_ = true;
        return fill_(canonical_, manifest_.files, files_broken_);
    }
    return true;
}

void ManifestDocumentReader::close() {
    // The frame is copied before it is popped, because the verdict is then settled on the parent,
    // which becomes the back of the stack.
    const Container done = containers_.back();
    containers_.pop_back();
    switch (done.role) {
    case Role::Manifest:
        // Checked once, when the record itself closes. Duplicate keys have already replaced
        // earlier values, so only each field's last value counts.
        complete_ = done.good == kManifestFields && !signature_wrong_;
        break;
    case Role::Launch:
        // The launch bit was cleared when the value arrived and is set only here. The paths are
        // checked on the record's strings, which this object's values just filled.
        containers_.back().settle(kLaunch, !done.overlong &&
                                               done.good == all_of(kLaunchFieldCount) &&
                                               is_plain_relative_path(manifest_.launch.windows) &&
                                               is_plain_relative_path(manifest_.launch.macos) &&
                                               is_plain_relative_path(manifest_.launch.linux));
        break;
    case Role::Files:
        // With no frame left, this was a part's own array: its value count becomes part_values_
        // and the part is complete. In a manifest, the list's bit is good only if no entry broke
        // the list.
        if (containers_.empty()) {
            part_values_ = done.count;
            complete_ = true;
        } else {
            containers_.back().settle(kFiles, !files_broken_);
        }
        break;
    case Role::Entry:
        // An invalid entry marks the whole list broken instead of failing the parse. The canonical
        // bytes are still written in full, and the record then fails when it closes.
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

void ManifestDocumentReader::keep_entry() {
    // A manifest builds each entry at once. A part only appends the encoded block and its digest,
    // and the thread that takes the part builds the entries.
    if (outermost_ != Outermost::FileListPart) {
        manifest_.files.emplace_back(entry_.path, entry_.size, entry_.sha256, entry_.url);
        return;
    }
    StagedEntry& staged = part_.entries.emplace_back();
    // A part is a few kilobytes, so its blocks' lengths fit.
    staged.block_bytes = static_cast<std::uint32_t>(ManifestFileEntry::encode(
        entry_.path, entry_.size, entry_.sha256, entry_.url, part_.blocks, staged.digest));
}

bool ManifestDocumentReader::take(const Value& value) {
    if (containers_.empty()) {
        return false; // a scalar document
    }
    (void)place(value);
    return true;
}

ManifestDocumentReader::Role ManifestDocumentReader::place(const Value& value) {
    Container& parent = containers_.back();
    unsigned field = parent.field;
    // In an array, the position is the field: index 0 is game in a record and path in an entry.
    // Positions from 31 onward all become kOtherField.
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
        // Each list element must be an object or an array to be an entry; a scalar marks the list
        // broken.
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

ManifestDocumentReader::Role
ManifestDocumentReader::place_in_manifest(Container& manifest, unsigned field, const Value& value) {
    switch (field) {
    case kGame:
        manifest.settle(field, take_text(value.text, manifest_.game));
        break;
    case kVersion:
        manifest.settle(field, take_text(value.text, manifest_.version));
        break;
    case kMinLauncher:
        manifest.settle(field, take_text(value.text, manifest_.min_launcher));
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
        // Only an array opens a file list. Any other value leaves the files bit cleared, so the
        // record fails.
        if (value.kind == Kind::Array) {
            manifest_.files.clear();
            // Room for as many entries as the text could hold, each
            // at its shortest: the pages never written take no memory,
            // while a growing list would write its entries twice.
            manifest_.files.reserve(text_size_ / kShortestEntryBytes);
            // A later `files` member starts over and drops the earlier entries and any breakage,
            // in keeping with the rule that later keys win.
            files_broken_ = false;
            return Role::Files;
        }
        break;
    case kSignature:
        // Absent and null are none.
        manifest_.signature.reset();
        // Text and null are accepted. Any other kind, including a container, makes the record fail
        // when it closes, even though the good bits never include signature.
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

void ManifestDocumentReader::place_in_launch(Container& launch, unsigned field,
                                             const Value& value) {
    std::string* const targets[] = {&manifest_.launch.windows, &manifest_.launch.macos,
                                    &manifest_.launch.linux};
    // In an array, a fourth value makes the target overlong and so invalid. In an object, an
    // unknown key only skips its value.
    if (field >= kLaunchFieldCount) {
        launch.overlong = launch.overlong || !launch.object;
        return;
    }
    launch.settle(field, take_text(value.text, *targets[field]));
}

void ManifestDocumentReader::place_in_entry(Container& entry, unsigned field, const Value& value) {
    switch (field) {
    case 0:
        entry.settle(field, take_text(value.text, entry_.path));
        break;
    case 1:
        // Size is good only as a non-negative integer. For any other kind, value.number is 0, and
        // the cleared bit makes the entry invalid anyway.
        entry.settle(field, value.kind == Kind::Unsigned);
        entry_.size = value.number;
        break;
    case 2:
        entry.settle(field, take_text(value.text, entry_.sha256));
        break;
    case 3:
        entry.settle(field, take_text(value.text, entry_.url));
        break;
    default:
        entry.overlong = entry.overlong || !entry.object;
        break;
    }
}

} // namespace varnis
