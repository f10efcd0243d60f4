#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest/game_manifest.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {

// "installed_files.json" in the install directory: every manifest path that
// a synchronisation of this launcher took charge of there, so a prune deletes
// the launcher's files and never the user's.

// The recorded paths in order; nullopt when there is no readable record. A
// path that is not plain and relative is left out.
std::optional<std::vector<std::string>>
read_installed_files(const std::filesystem::path& install_dir);

// Replaces the record atomically; errors are ignored.
void write_installed_files(const std::filesystem::path& install_dir,
                           const std::vector<std::string>& paths);

// Adds the manifest's paths to the record before the synchronisation writes
// any of them; the file is rewritten only when a path is new.
void record_manifest_files(const std::filesystem::path& install_dir, const GameManifest& manifest);

} // namespace varnis
