#include "installer/obsolete_files.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/beneath_dir.h"
#include "core/log.h"
#include "core/quoted_path.h"
#include "installer/file_digest.h"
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
Removal remove_regular_file(const fs::path& install_dir, const std::string& relative) {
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
    const auto recorded = read_installed_files(install_dir);
    if (!recorded) {
        return removed;
    }
    std::unordered_set<std::string> listed;
    std::vector<std::string> record;
    for (const auto& entry : manifest.files) {
        if (listed.insert(entry.path).second) {
            record.push_back(entry.path);
        }
    }
    for (const auto& path : *recorded) {
        if (listed.contains(path) || is_spared_name(fs::path(path).filename().native())) {
            continue;
        }
        const Removal file = remove_regular_file(install_dir, path);
        // Partials are not recorded, so one that stays is just left behind.
        const Removal partial = remove_regular_file(install_dir, path + ".part");
        if (file == Removal::Stayed) {
            // Recorded still, for the next prune.
            record.push_back(path);
        }
        if (file == Removal::Removed || partial == Removal::Removed) {
            // A file and its partial download are one file of the game: one
            // line, one count.
            forget_file_digest(install_dir, path);
            log_info(fmt::format("Removed obsolete file not in manifest v{}: {}", manifest.version,
                                 quoted_path(std::string_view(path))));
            removed.push_back(path);
        }
    }
    if (record != *recorded) {
        write_installed_files(install_dir, record);
    }
    return removed;
}

} // namespace varnis
