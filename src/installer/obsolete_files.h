#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "manifest/game_manifest.h"

namespace varnis {

// Deletes every regular file below `install_dir` that the manifest does not
// list, sparing ".DS_Store", "last_launch.json", "installed_version.json",
// "._*" and "*.part". Directories stay. Returns the deleted files' relative
// "/"-separated paths in deletion order; nothing for an empty manifest.
std::vector<std::string> prune_obsolete_manifest_files(const std::filesystem::path& install_dir,
                                                       const GameManifest& manifest);

// Appends the full path of every regular file below `directory`; links are
// not followed and unreadable entries are skipped.
void collect_regular_files_recursive(const std::filesystem::path& directory,
                                     std::vector<std::filesystem::path>& files);

} // namespace varnis
