#include "installer/installed_files.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/sax_file.h"
#include "core/strict_json.h"
#include "manifest/manifest_json.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

fs::path record_path(const fs::path& install_dir) {
    return install_dir / kInstalledFilesRecordName;
}

// Reads the record's paths straight into a list, with no tree of JSON values
// in between: a large game's record holds tens of thousands. Strict as the
// launcher's other readers: no byte-order mark, no key twice in any object,
// at most 128 levels. Only the top object's "files" counts, and in it only
// strings that are plain relative paths.
class PathListReader : public SaxTypes<nlohmann::json> {
public:
    static constexpr std::size_t kMaxDepth = 128;

    // The paths' bytes are fewer than the document's.
    explicit PathListReader(std::size_t document_bytes) { paths_.reserve_text(document_bytes); }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool binary(binary_t&) { return false; }

    bool string(string_t& text) {
        if (in_files() && is_plain_relative_path(text)) {
            paths_.push_back(text);
        }
        return value();
    }

    bool start_object(std::size_t) {
        if (levels_.empty()) {
            root_is_object_ = true;
        }
        return open(Level::Object);
    }

    bool start_array(std::size_t) {
        const bool files = levels_.size() == 1 && value_is_files_;
        if (!open(Level::Array)) {
            return false;
        }
        files_found_ = files_found_ || files;
        levels_.back().files = files;
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (!levels_.back().keys.insert(name).second) {
            return false;
        }
        value_is_files_ = levels_.size() == 1 && name == "files";
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }

    // The paths, when the document was an object whose "files" is a list.
    std::optional<PathList> take() {
        if (!root_is_object_ || !files_found_) {
            return std::nullopt;
        }
        return std::move(paths_);
    }

private:
    enum class Level { Object, Array };
    struct Open {
        Level level;
        bool files = false;
        std::unordered_set<std::string> keys = {};
    };

    bool in_files() const { return levels_.size() == 2 && levels_.back().files; }

    // Any value, scalar or container, ends the top-level key it belongs to.
    bool value() {
        if (levels_.size() == 1) {
            value_is_files_ = false;
        }
        return true;
    }

    bool open(Level level) {
        if (levels_.size() >= kMaxDepth) {
            return false;
        }
        value();
        levels_.push_back({.level = level});
        return true;
    }

    bool close() {
        levels_.pop_back();
        return true;
    }

    std::vector<Open> levels_;
    bool value_is_files_ = false;
    bool root_is_object_ = false;
    bool files_found_ = false;
    PathList paths_;
};

} // namespace

std::optional<PathList> read_installed_path_list(const fs::path& install_dir) {
    const fs::path path = record_path(install_dir);
    // Room for the paths at once; a record too large for that (none the
    // launcher writes) grows as it is read.
    constexpr std::uintmax_t kMostReserved = 64 * 1024 * 1024;
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    PathListReader reader(ec ? 0 : static_cast<std::size_t>(std::min(bytes, kMostReserved)));
    // Read as it is parsed, so a large game's record is never whole in
    // memory beside its paths; the launcher never writes a byte-order mark.
    if (!parse_json_file(path, reader, true)) {
        return std::nullopt;
    }
    return reader.take();
}

std::optional<std::vector<std::string>> read_installed_files(const fs::path& install_dir) {
    const auto list = read_installed_path_list(install_dir);
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    paths.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        paths.emplace_back((*list)[i]);
    }
    return paths;
}

namespace {

// The record as nlohmann's two-space dump lays it out, written in parts from
// the lists as they are: a large game's record is never whole in memory, as
// text or as a tree.
void write_path_lists(const fs::path& install_dir, std::size_t count, const PathAt& path_at) {
    std::size_t next = 0;
    // Ignored by contract: a record that stays old only makes a prune
    // delete less.
    (void)write_text_atomically(record_path(install_dir), [&](std::string& part) {
        if (count == 0) {
            part += "{\n  \"files\": []\n}";
            return false;
        }
        part += next == 0 ? "{\n  \"files\": [\n    " : ",\n    ";
        append_json_string_replacing(part, path_at(next));
        if (++next < count) {
            return true;
        }
        part += "\n  ]\n}";
        return false;
    });
}

} // namespace

void write_installed_files(const fs::path& install_dir, const std::vector<std::string>& paths) {
    write_path_lists(install_dir, paths.size(),
                     [&paths](std::size_t index) -> std::string_view { return paths[index]; });
}

void write_installed_files(const fs::path& install_dir, std::size_t count, const PathAt& path_at) {
    write_path_lists(install_dir, count, path_at);
}

std::vector<std::uint32_t> manifest_paths_by_name(const GameManifest& manifest) {
    const auto& files = manifest.files;
    std::vector<std::uint32_t> indices(files.size());
    std::iota(indices.begin(), indices.end(), std::uint32_t{0});
    std::ranges::sort(indices, [&files](std::uint32_t a, std::uint32_t b) {
        return std::pair<std::string_view, std::uint32_t>(files[a].path(), a) <
               std::pair<std::string_view, std::uint32_t>(files[b].path(), b);
    });
    const auto repeated = std::ranges::unique(indices, [&files](std::uint32_t a, std::uint32_t b) {
        return files[a].path() == files[b].path();
    });
    indices.erase(repeated.begin(), repeated.end());
    return indices;
}

void record_manifest_files(const fs::path& install_dir, const GameManifest& manifest) {
    const PathList recorded = read_installed_path_list(install_dir).value_or(PathList{});
    // Both lists as sorted indices: a large game names tens of thousands of
    // paths, and none is copied.
    std::vector<std::uint32_t> recorded_by_name(recorded.size());
    std::iota(recorded_by_name.begin(), recorded_by_name.end(), std::uint32_t{0});
    const auto recorded_path = [&recorded](std::uint32_t index) { return recorded[index]; };
    std::ranges::sort(recorded_by_name, {}, recorded_path);
    const auto manifest_path = [&manifest](std::uint32_t index) -> std::string_view {
        return manifest.files[index].path();
    };
    std::vector<std::uint32_t> added;
    for (const std::uint32_t index : manifest_paths_by_name(manifest)) {
        if (!std::ranges::binary_search(recorded_by_name, manifest_path(index), {},
                                        recorded_path)) {
            added.push_back(index);
        }
    }
    if (added.empty()) {
        return;
    }
    // Added in manifest order.
    std::ranges::sort(added);
    write_path_lists(
        install_dir, recorded.size() + added.size(), [&](std::size_t index) -> std::string_view {
            return index < recorded.size() ? recorded[index]
                                           : manifest_path(added[index - recorded.size()]);
        });
}

} // namespace varnis
