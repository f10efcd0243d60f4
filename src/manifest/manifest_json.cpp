#include "manifest/manifest_json.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/json_record.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

std::unexpected<ErrorMessage> rejected() {
    return fail(kManifestRejectedMessage);
}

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

bool plain_path(const std::string& path) {
    return is_plain_relative_path(path);
}

using json_record::checked;
using json_record::field;

// Every record may also come as an array of its values in field order.
using L = LaunchTargets;
constexpr auto kLaunchShape = json_record::object_or_array_shape<L>(
    3, checked("windows", &L::windows, plain_path), checked("macos", &L::macos, plain_path),
    checked("linux", &L::linux, plain_path));

// The reader keeps integers without fraction or exponent apart: 5 is
// unsigned, -1 signed, 5.0, 1e3 and anything beyond 64 bits a double.
using E = ManifestFileEntry;
constexpr auto kEntryShape = json_record::object_or_array_shape<E>(
    4, checked("path", &E::path, plain_path), field("size", &E::size), field("sha256", &E::sha256),
    field("url", &E::url));

using M = GameManifest;
constexpr auto kManifestShape =
    json_record::object_or_array_shape<M>(5, field("game", &M::game), field("version", &M::version),
                                          field("min_launcher", &M::min_launcher),
                                          json_record::nested("launch", &M::launch, kLaunchShape),
                                          json_record::list("files", &M::files, kEntryShape),
                                          json_record::optional("signature", &M::signature));

template <typename Record, typename Shape>
Result<Record> read_or_reject(const Shape& shape, const Json& value) {
    auto record = json_record::read(shape, value);
    if (!record) {
        return rejected();
    }
    return std::move(*record);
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

bool files_can_settle(const std::vector<ManifestFileEntry>& files) {
    std::unordered_set<std::string_view> paths;
    paths.reserve(files.size());
    std::unordered_set<std::string_view> folders;
    // Games list a folder's files one after another: a file in the folder
    // of the one before adds no folder.
    std::string_view previous_folder;
    for (const auto& entry : files) {
        const std::string_view path = entry.path;
        if (!paths.insert(path).second || is_launcher_owned_file_name(path) ||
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

Result<LaunchTargets> read_launch_targets(const Json& value) {
    return read_or_reject<LaunchTargets>(kLaunchShape, value);
}

Result<ManifestFileEntry> read_manifest_file_entry(const Json& value) {
    return read_or_reject<ManifestFileEntry>(kEntryShape, value);
}

Result<GameManifest> read_game_manifest(const Json& value) {
    auto manifest = read_or_reject<GameManifest>(kManifestShape, value);
    if (manifest && !files_can_settle(manifest->files)) {
        return rejected();
    }
    return manifest;
}

Json to_json(const LaunchTargets& launch) {
    return json_record::write(kLaunchShape, launch);
}

Json to_json(const ManifestFileEntry& entry) {
    return json_record::write(kEntryShape, entry);
}

Json to_json(const GameManifest& manifest) {
    return json_record::write(kManifestShape, manifest);
}

bool append_json_text(std::string& out, const GameManifest& manifest) {
    return json_record::append_text(kManifestShape, manifest, out);
}

} // namespace varnis
