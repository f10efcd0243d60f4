#include "manifest/manifest_json.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.h"
#include "core/json_text.h"
#include "core/ordered_work.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kPartialSuffix = ".part";
// A name with ".part" after it must still fit the file systems' 255 bytes.
constexpr std::size_t kLongestName = 255 - kPartialSuffix.size();

bool has_overlong_name(std::string_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        if (slash - start > kLongestName) {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

// A set of paths and leading parts of paths of one file list, held as the
// entry's number and the part's length in an open-addressed table: a large
// game's check takes one small table instead of a node per path.
class PathPrefixSet {
public:
    PathPrefixSet(const std::vector<ManifestFileEntry>& files, std::size_t most)
        : files_(files), slots_(std::bit_ceil(most + most / 2 + 16)) {}

    // False when the same text is in the set already.
    bool insert(std::uint32_t entry, std::size_t length) {
        if ((count_ + 1) * 4 > slots_.size() * 3) {
            grow();
        }
        const std::string_view text = files_[entry].path().substr(0, length);
        for (std::size_t at = first_slot(text);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[at];
            if (slot.entry == 0) {
                slot = {entry + 1, static_cast<std::uint32_t>(length)};
                ++count_;
                return true;
            }
            if (text_of(slot) == text) {
                return false;
            }
        }
    }

    bool contains(std::string_view text) const {
        for (std::size_t at = first_slot(text);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.entry == 0) {
                return false;
            }
            if (text_of(slot) == text) {
                return true;
            }
        }
    }

    template <typename Visit> void for_each(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.entry != 0) {
                visit(text_of(slot));
            }
        }
    }

private:
    struct Slot {
        std::uint32_t entry = 0; // the entry's number plus one; 0 is free
        std::uint32_t length = 0;
    };

    std::size_t first_slot(std::string_view text) const {
        return std::hash<std::string_view>{}(text) & (slots_.size() - 1);
    }
    std::string_view text_of(const Slot& slot) const {
        return files_[slot.entry - 1].path().substr(0, slot.length);
    }
    // Deep folders give more parts than the list has files.
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.entry != 0) {
                std::size_t at = first_slot(text_of(slot));
                while (slots_[at].entry != 0) {
                    at = (at + 1) & (slots_.size() - 1);
                }
                slots_[at] = slot;
            }
        }
    }

    const std::vector<ManifestFileEntry>& files_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

using json_record::field;

// The records as the front end gets them: objects, keys in field order. They
// are read by the one-pass reader (manifest_document.h), never through these.
using L = LaunchTargets;
constexpr auto kLaunchShape = json_record::object_shape<L>(
    field("windows", &L::windows), field("macos", &L::macos), field("linux", &L::linux));

// What append_json_text gives for one entry, with the keys in field order.
bool append_entry_text(std::string& out, const ManifestFileEntry& entry) {
    out += "{\"path\":";
    bool valid = append_json_string(out, entry.path());
    out += ",\"size\":";
    out += fmt::format_int(entry.size()).c_str();
    out += ",\"sha256\":";
    if (entry.sha256_is_hex()) {
        out.push_back('"');
        entry.append_sha256(out);
        out.push_back('"');
    } else {
        valid = append_json_string(out, entry.sha256()) && valid;
    }
    out += ",\"url\":";
    valid = append_json_string(out, entry.url()) && valid;
    out.push_back('}');
    return valid;
}

// Entries [begin, end) of `files` as the list's text writes them, each
// after a comma but the list's first.
bool append_entries(std::string& out, const std::vector<ManifestFileEntry>& files,
                    std::size_t begin, std::size_t end) {
    bool valid = true;
    for (std::size_t i = begin; i < end; ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        valid = append_entry_text(out, files[i]) && valid;
    }
    return valid;
}

// A list this long is written on spare processors too, a run of entries
// at a time.
constexpr std::size_t kSplitListEntries = 8 * 1024;
constexpr std::size_t kRunEntries = 1024;

struct WrittenRun {
    std::size_t bytes = 0;
    bool valid = true;
};

// The list's text in two passes over runs of entries, each on the helpers:
// the first measures every run, the second writes each where the runs
// before it end. The text is as large as the reply to the front end, so it
// is written once, into its place; a thread holds one entry's text at a
// time.
bool append_list_in_runs(std::string& out, const std::vector<ManifestFileEntry>& files,
                         std::size_t helpers) {
    const std::size_t runs = (files.size() + kRunEntries - 1) / kRunEntries;
    // Hands `put` each entry's text of the run in turn; true when all were
    // valid UTF-8.
    const auto write_run = [&](std::size_t run, std::string& entry, auto put) {
        bool valid = true;
        const std::size_t end = std::min(files.size(), (run + 1) * kRunEntries);
        for (std::size_t i = run * kRunEntries; i < end; ++i) {
            entry.clear();
            valid = append_entries(entry, files, i, i + 1) && valid;
            put(entry);
        }
        return valid;
    };
    std::vector<std::size_t> ends(runs);
    bool valid = true;
    {
        OrderedWork<WrittenRun, std::string> measured(
            runs, helpers, 2 * helpers, [&](std::size_t run, std::string& scratch) {
                WrittenRun written;
                written.valid = write_run(
                    run, scratch, [&](const std::string& entry) { written.bytes += entry.size(); });
                return written;
            });
        std::size_t end = 0;
        for (std::size_t run = 0; run < runs; ++run) {
            const WrittenRun written = measured.take_next();
            end += written.bytes;
            ends[run] = end;
            valid = written.valid && valid;
        }
    }
    const std::size_t at = out.size();
    bool same = true;
    out.resize_and_overwrite(at + ends.back() + 2, [&](char* text, std::size_t size) {
        text[at] = '[';
        char* const list = text + at + 1;
        OrderedWork<bool, std::string> placed(
            runs, helpers, 2 * helpers, [&](std::size_t run, std::string& scratch) {
                std::size_t at_entry = run == 0 ? 0 : ends[run - 1];
                bool fits = true;
                write_run(run, scratch, [&](const std::string& entry) {
                    fits = fits && entry.size() <= ends[run] - at_entry;
                    if (fits) {
                        std::memcpy(list + at_entry, entry.data(), entry.size());
                        at_entry += entry.size();
                    }
                });
                return fits && at_entry == ends[run];
            });
        for (std::size_t run = 0; run < runs; ++run) {
            same = placed.take_next() && same;
        }
        text[size - 1] = ']';
        return size;
    });
    if (!same) {
        // Cannot happen (the same entries write the same text); written
        // again in one pass if it did.
        out.resize(at);
        out.push_back('[');
        valid = append_entries(out, files, 0, files.size());
        out.push_back(']');
    }
    return valid;
}

// The file list, written straight from the packed entries.
struct FileList {
    const char* name = "files";

    Json write(const GameManifest& manifest) const {
        Json items = Json::array();
        for (const auto& entry : manifest.files) {
            items.push_back(to_json(entry));
        }
        return items;
    }
    bool append_text(const GameManifest& manifest, std::string& out) const {
        if (manifest.files.size() >= kSplitListEntries) {
            if (const std::size_t helpers = spare_processors(); helpers > 0) {
                return append_list_in_runs(out, manifest.files, helpers);
            }
        }
        out.push_back('[');
        const bool valid = append_entries(out, manifest.files, 0, manifest.files.size());
        out.push_back(']');
        return valid;
    }
};

using M = GameManifest;
constexpr auto kManifestShape = json_record::object_shape<M>(
    field("game", &M::game), field("version", &M::version), field("min_launcher", &M::min_launcher),
    json_record::nested("launch", &M::launch, kLaunchShape), FileList{},
    json_record::optional("signature", &M::signature));

} // namespace

bool is_plain_relative_path(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    // A leading or doubled "/" shows up as an empty component.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool files_can_settle(const std::vector<ManifestFileEntry>& files) {
    PathPrefixSet paths(files, files.size());
    // Games keep many files to a folder; a deeper tree grows the table.
    PathPrefixSet folders(files, files.size() / 8);
    // Games list a folder's files one after another: a file in the folder
    // of the one before adds no folder.
    std::string_view previous_folder;
    for (std::uint32_t i = 0; i < files.size(); ++i) {
        const std::string_view path = files[i].path();
        if (!paths.insert(i, path.size()) || is_launcher_owned_file_name(path) ||
            path.ends_with(kPartialSuffix) || has_overlong_name(path)) {
            return false;
        }
        const auto last_slash = path.rfind('/');
        const std::string_view folder =
            last_slash == std::string_view::npos ? std::string_view() : path.substr(0, last_slash);
        if (folder == previous_folder) {
            continue;
        }
        previous_folder = folder;
        for (auto slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            folders.insert(i, slash);
        }
    }
    bool settled = true;
    folders.for_each([&](std::string_view folder) {
        if (paths.contains(folder) ||
            (folder.ends_with(kPartialSuffix) &&
             paths.contains(folder.substr(0, folder.size() - kPartialSuffix.size())))) {
            settled = false;
        }
    });
    return settled;
}

Json to_json(const LaunchTargets& launch) {
    return json_record::write(kLaunchShape, launch);
}

Json to_json(const ManifestFileEntry& entry) {
    Json json = Json::object();
    json["path"] = entry.path();
    json["size"] = entry.size();
    json["sha256"] = entry.sha256();
    json["url"] = entry.url();
    return json;
}

Json to_json(const GameManifest& manifest) {
    return json_record::write(kManifestShape, manifest);
}

bool append_json_text(std::string& out, const GameManifest& manifest) {
    return json_record::append_text(kManifestShape, manifest, out);
}

} // namespace varnis
