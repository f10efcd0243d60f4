#include "installer/obsolete_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/beneath_dir.h"
#include "core/log.h"
#include "core/quoted_path.h"
#include "installer/digest_cache.h"
#include "installer/installed_files.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

bool is_spared_name(std::string_view name) {
    return name == ".DS_Store" || is_launcher_owned_file_name(name) || name.starts_with("._") ||
           name.ends_with(".part");
}

enum class Removal { Removed, Absent, Stayed };

// Deletes install_dir/relative when it is a regular file, without passing
// through a link.
Removal remove_regular_file(const fs::path& install_dir, std::string_view relative) {
    const auto status = status_beneath(install_dir, relative);
    if (!status || !S_ISREG(status->st_mode)) {
        return Removal::Absent;
    }
    return remove_beneath(install_dir, relative) ? Removal::Stayed : Removal::Removed;
}

} // namespace

std::vector<std::string> prune_obsolete_manifest_files(const fs::path& install_dir,
                                                       const GameManifest& manifest) {
    std::vector<std::string> removed;
    std::error_code ec;
    if (manifest.files.empty() || !fs::is_directory(install_dir, ec)) {
        return removed;
    }
    // A folder the launcher never installed into has no record and loses
    // nothing: it may be the user's own.
    const auto recorded = read_installed_path_list(install_dir);
    if (!recorded) {
        return removed;
    }
    const auto& files = manifest.files;
    const auto path_of = [&files](std::uint32_t index) -> std::string_view {
        return files[index].path();
    };
    // The manifest's entries by path, as indices: a large game lists tens of
    // thousands of paths, and none is copied.
    const std::vector<std::uint32_t> by_path = manifest_paths_by_name(manifest);
    const auto is_listed = [&](std::string_view path) {
        return std::ranges::binary_search(by_path, path, {}, path_of);
    };
    // The new record: each manifest path once, in manifest order, then any
    // recorded file that could not be deleted.
    std::vector<std::uint32_t> kept = by_path;
    std::ranges::sort(kept);
    std::vector<std::string> stayed;
    for (std::size_t i = 0; i < recorded->size(); ++i) {
        const std::string_view path = (*recorded)[i];
        if (is_listed(path) || is_spared_name(fs::path(path).filename().native())) {
            continue;
        }
        const Removal file = remove_regular_file(install_dir, path);
        // Partials are not recorded, so one that stays is just left behind.
        const Removal partial = remove_regular_file(install_dir, std::string(path) + ".part");
        if (file == Removal::Stayed) {
            // Recorded still, for the next prune.
            stayed.emplace_back(path);
        }
        if (file == Removal::Removed || partial == Removal::Removed) {
            // A file and its partial download are one file of the game: one
            // line, one count.
            forget_file_digest(install_dir, path);
            log_info(fmt::format("Removed obsolete file not in manifest v{}: {}", manifest.version,
                                 quoted_path(path)));
            removed.emplace_back(path);
        }
    }
    const auto new_path = [&](std::size_t index) -> std::string_view {
        return index < kept.size() ? path_of(kept[index])
                                   : std::string_view(stayed[index - kept.size()]);
    };
    const std::size_t count = kept.size() + stayed.size();
    bool unchanged = recorded->size() == count;
    for (std::size_t i = 0; unchanged && i < count; ++i) {
        unchanged = (*recorded)[i] == new_path(i);
    }
    if (!unchanged) {
        write_installed_files(install_dir, count, new_path);
    }
    return removed;
}

} // namespace varnis
