#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "manifest/game_manifest.h"

namespace varnis {

// Deletes the regular files that the install directory's record says a
// synchronisation installed and that the manifest no longer lists, each with
// its ".part" file; the names ".DS_Store", "last_launch.json",
// "installed_version.json", the record's own, "._*" and "*.part" are spared.
// Nothing is deleted without a record, or for an empty manifest; no link is
// passed through; directories stay. The record then holds the manifest's
// paths (and any file that could not be deleted). Returns the deleted files'
// relative "/"-separated paths in deletion order.
std::vector<std::string> prune_obsolete_manifest_files(const std::filesystem::path& install_dir,
                                                       const GameManifest& manifest);

} // namespace varnis
