#include "installer/installed_files.h"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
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

void write_installed_files(const fs::path& install_dir, const std::vector<std::string>& paths) {
    nlohmann::ordered_json record = {{"files", paths}};
    const auto text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Ignored by contract: a record that stays old only makes a prune
    // delete less.
    (void)write_file_atomically(record_path(install_dir), text);
}

void record_manifest_files(const fs::path& install_dir, const GameManifest& manifest) {
    auto paths = read_installed_files(install_dir).value_or(std::vector<std::string>{});
    std::unordered_set<std::string> known(paths.begin(), paths.end());
    bool added = false;
    for (const auto& entry : manifest.files) {
        if (known.insert(entry.path).second) {
            paths.push_back(entry.path);
            added = true;
        }
    }
    if (added) {
        write_installed_files(install_dir, paths);
    }
}

} // namespace varnis
