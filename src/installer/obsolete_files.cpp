#include "installer/obsolete_files.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/beneath_dir.h"
#include "core/log.h"
#include "installer/file_digest.h"
#include "installer/installed_files.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

bool is_spared_name(std::string_view name) {
    return name == ".DS_Store" || name == kLastLaunchFileName ||
           name == kInstalledVersionFileName || name == kInstalledFilesRecordName ||
           name.starts_with("._") || name.ends_with(".part");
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
    const auto remove = [&](const std::string& relative) {
        const Removal outcome = remove_regular_file(install_dir, relative);
        if (outcome == Removal::Removed) {
            forget_file_digest(install_dir / relative);
            log_info(fmt::format("Removed obsolete file not in manifest v{}: {}", manifest.version,
                                 relative));
            removed.push_back(relative);
        }
        return outcome;
    };
    for (const auto& path : *recorded) {
        if (listed.contains(path) || is_spared_name(fs::path(path).filename().native())) {
            continue;
        }
        // A file that could not be deleted stays recorded for the next prune.
        if (remove(path) == Removal::Stayed) {
            record.push_back(path);
        }
        // Partials are not recorded, so one that stays is just left behind.
        (void)remove(path + ".part");
    }
    if (record != *recorded) {
        write_installed_files(install_dir, record);
    }
    return removed;
}

} // namespace varnis
