#pragma once

#include <array>
#include <string_view>

namespace varnis {

// Files the launcher keeps at the top of the install directory beside the
// game's own. A manifest may not name them there.
inline constexpr std::string_view kInstalledVersionFileName = "installed_version.json";
inline constexpr std::string_view kLastLaunchFileName = "last_launch.json";
// The paths that synchronisations installed: the only files a prune may
// delete.
inline constexpr std::string_view kInstalledFilesRecordName = "installed_files.json";
// The digests of installed files with the length and modification time they
// had when hashed, so a restart need not read the game again.
inline constexpr std::string_view kInstalledDigestsRecordName = "installed_digests.json";

// The records the launcher keeps about the game for itself, beside the game's
// files and its two markers: they travel and go with the game, but an
// uninstall does not count them among the game's bytes. A new record of the
// launcher's is added here.
inline constexpr std::array<std::string_view, 2> kLauncherRecordNames = {
    kInstalledFilesRecordName, kInstalledDigestsRecordName};

// The two markers and every record, in the order a relocation moves them and
// an uninstall deletes them.
inline constexpr std::array<std::string_view, 4> kLauncherOwnedFileNames = {
    kInstalledVersionFileName, kLastLaunchFileName, kInstalledFilesRecordName,
    kInstalledDigestsRecordName};

constexpr bool is_launcher_record_name(std::string_view name) {
    for (const std::string_view record : kLauncherRecordNames) {
        if (name == record) {
            return true;
        }
    }
    return false;
}

constexpr bool is_launcher_owned_file_name(std::string_view name) {
    return name == kInstalledVersionFileName || name == kLastLaunchFileName ||
           is_launcher_record_name(name);
}

} // namespace varnis
