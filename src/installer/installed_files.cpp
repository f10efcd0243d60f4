#include "installer/installed_files.h"

#include <span>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/strict_json.h"
#include "core/whole_file.h"
#include "manifest/manifest_json.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

fs::path record_path(const fs::path& install_dir) {
    return install_dir / kInstalledFilesRecordName;
}

} // namespace

std::optional<std::vector<std::string>> read_installed_files(const fs::path& install_dir) {
    const auto text = read_whole_file(record_path(install_dir));
    if (!text) {
        return std::nullopt;
    }
    const auto json = parse_json_strict(*text);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto files = json->find("files");
    if (files == json->end() || !files->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const auto& item : *files) {
        if (item.is_string() && is_plain_relative_path(item.get_ref<const std::string&>())) {
            paths.push_back(item.get<std::string>());
        }
    }
    return paths;
}

namespace {

// The record as nlohmann's two-space dump lays it out, written in parts of
// about 64 KiB from the lists as they are: a large game's record is never
// whole in memory, as text or as a tree.
void write_path_lists(const fs::path& install_dir, std::span<const std::string_view> first,
                      std::span<const std::string_view> second) {
    constexpr std::size_t kPartBytes = 64 * 1024;
    const std::size_t count = first.size() + second.size();
    std::size_t next = 0;
    std::string part;
    bool ended = false;
    const auto next_part = [&]() -> std::string_view {
        if (ended) {
            return {};
        }
        part.assign(next == 0 ? (count == 0 ? "{\n  \"files\": []\n}" : "{\n  \"files\": [") : "");
        ended = count == 0;
        while (!ended && part.size() < kPartBytes) {
            const std::string_view path =
                next < first.size() ? first[next] : second[next - first.size()];
            part += next == 0 ? "\n    " : ",\n    ";
            if (std::string quoted; !append_json_string(quoted, path)) {
                // Not UTF-8: spelt as every other record spells such text.
                part += nlohmann::json(std::string(path))
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            } else {
                part += quoted;
            }
            if (++next == count) {
                part += "\n  ]\n}";
                ended = true;
            }
        }
        return part;
    };
    // Ignored by contract: a record that stays old only makes a prune
    // delete less.
    (void)write_file_atomically(record_path(install_dir), next_part);
}

} // namespace

void write_installed_files(const fs::path& install_dir, const std::vector<std::string>& paths) {
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    write_path_lists(install_dir, views, {});
}

void record_manifest_files(const fs::path& install_dir, const GameManifest& manifest) {
    const auto recorded = read_installed_files(install_dir).value_or(std::vector<std::string>{});
    const std::vector<std::string_view> old_paths(recorded.begin(), recorded.end());
    std::unordered_set<std::string_view> known;
    known.reserve(recorded.size() + manifest.files.size());
    known.insert(old_paths.begin(), old_paths.end());
    std::vector<std::string_view> added;
    for (const auto& entry : manifest.files) {
        if (known.insert(entry.path).second) {
            added.push_back(entry.path);
        }
    }
    if (!added.empty()) {
        write_path_lists(install_dir, old_paths, added);
    }
}

} // namespace varnis
