#include "manifest/manifest_json.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/strict_json.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

std::unexpected<ErrorMessage> rejected() {
    return fail(kManifestRejectedMessage);
}

// The members of a record in field order, from either of its two forms; a
// missing member is nullptr. An array must hold at least `required` values
// and no more than there are fields.
template <std::size_t N>
std::optional<std::array<const Json*, N>>
record_members(const Json& value, const std::array<const char*, N>& fields, std::size_t required) {
    std::array<const Json*, N> members{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            const auto it = value.find(fields[i]);
            members[i] = it == value.end() ? nullptr : &*it;
        }
    } else if (value.is_array()) {
        if (value.size() < required || value.size() > N) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            members[i] = &value[i];
        }
    } else {
        return std::nullopt;
    }
    return members;
}

bool read_text(const Json* member, std::string& out) {
    if (member == nullptr || !member->is_string()) {
        return false;
    }
    out = member->get_ref<const std::string&>();
    return true;
}

bool read_path(const Json* member, std::string& out) {
    return read_text(member, out) && is_plain_relative_path(out);
}

bool is_launcher_owned_name(std::string_view path) {
    return path == kInstalledVersionFileName || path == kLastLaunchFileName ||
           path == kInstalledFilesRecordName;
}

constexpr std::string_view kPartialSuffix = ".part";

// Files that can all stand in one folder at once, each with its partial
// file, beside the launcher's own: no path twice, no file where another
// entry needs a folder (also not its partial file), no name of the
// launcher's at the top, no name a partial download takes.
bool files_can_settle(const std::vector<ManifestFileEntry>& files) {
    std::unordered_set<std::string_view> paths;
    std::unordered_set<std::string_view> folders;
    for (const auto& entry : files) {
        const std::string_view path = entry.path;
        if (!paths.insert(path).second || is_launcher_owned_name(path) ||
            path.ends_with(kPartialSuffix)) {
            return false;
        }
        for (auto slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            folders.insert(path.substr(0, slash));
        }
    }
    for (const std::string_view folder : folders) {
        if (paths.contains(folder) ||
            (folder.ends_with(kPartialSuffix) &&
             paths.contains(folder.substr(0, folder.size() - kPartialSuffix.size())))) {
            return false;
        }
    }
    return true;
}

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

Result<LaunchTargets> read_launch_targets(const Json& value) {
    const auto members = record_members(value, std::array{"windows", "macos", "linux"}, 3);
    LaunchTargets launch;
    if (!members || !read_path((*members)[0], launch.windows) ||
        !read_path((*members)[1], launch.macos) || !read_path((*members)[2], launch.linux)) {
        return rejected();
    }
    return launch;
}

Result<ManifestFileEntry> read_manifest_file_entry(const Json& value) {
    const auto members = record_members(value, std::array{"path", "size", "sha256", "url"}, 4);
    ManifestFileEntry entry;
    if (!members || !read_path((*members)[0], entry.path)) {
        return rejected();
    }
    // The reader keeps integers without fraction or exponent apart: 5 is
    // unsigned, -1 signed, 5.0, 1e3 and anything beyond 64 bits a double.
    const Json* size = (*members)[1];
    if (size == nullptr || !size->is_number_unsigned()) {
        return rejected();
    }
    entry.size = size->get<std::uint64_t>();
    if (!read_text((*members)[2], entry.sha256) || !read_text((*members)[3], entry.url)) {
        return rejected();
    }
    return entry;
}

Result<GameManifest> read_game_manifest(const Json& value) {
    const auto members = record_members(
        value, std::array{"game", "version", "min_launcher", "launch", "files", "signature"}, 5);
    GameManifest manifest;
    if (!members || !read_text((*members)[0], manifest.game) ||
        !read_text((*members)[1], manifest.version) ||
        !read_text((*members)[2], manifest.min_launcher) || (*members)[3] == nullptr) {
        return rejected();
    }
    auto launch = read_launch_targets(*(*members)[3]);
    if (!launch) {
        return std::unexpected(launch.error());
    }
    manifest.launch = std::move(*launch);

    const Json* files = (*members)[4];
    if (files == nullptr || !files->is_array()) {
        return rejected();
    }
    manifest.files.reserve(files->size());
    for (const Json& item : *files) {
        auto entry = read_manifest_file_entry(item);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        manifest.files.push_back(std::move(*entry));
    }
    if (!files_can_settle(manifest.files)) {
        return rejected();
    }

    const Json* signature = (*members)[5];
    if (signature != nullptr && !signature->is_null()) {
        if (!signature->is_string()) {
            return rejected();
        }
        manifest.signature = signature->get<std::string>();
    }
    return manifest;
}

Json to_json(const LaunchTargets& launch) {
    Json json = Json::object();
    json["windows"] = launch.windows;
    json["macos"] = launch.macos;
    json["linux"] = launch.linux;
    return json;
}

Json to_json(const ManifestFileEntry& entry) {
    Json json = Json::object();
    json["path"] = entry.path;
    json["size"] = entry.size;
    json["sha256"] = entry.sha256;
    json["url"] = entry.url;
    return json;
}

Json to_json(const GameManifest& manifest) {
    Json json = Json::object();
    json["game"] = manifest.game;
    json["version"] = manifest.version;
    json["min_launcher"] = manifest.min_launcher;
    json["launch"] = to_json(manifest.launch);
    Json files = Json::array();
    for (const ManifestFileEntry& entry : manifest.files) {
        files.push_back(to_json(entry));
    }
    json["files"] = std::move(files);
    json["signature"] = json_or_null(manifest.signature);
    return json;
}

} // namespace varnis
