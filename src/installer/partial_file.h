#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "manifest/game_manifest.h"

namespace varnis {

// install_dir/<entry path>.part: the first bytes of an unfinished download, in
// order, and nothing else.
std::filesystem::path partial_file_path(const std::filesystem::path& install_dir,
                                        const ManifestFileEntry& entry);

// nullopt when nothing is there; the length of an unshared regular file (the
// only kind a download continues); 0 for anything else that stands there.
// The metadata read goes to `seen`, when given and when something is there.
std::optional<std::uint64_t> partial_file_length(const std::filesystem::path& partial,
                                                 struct stat* seen = nullptr);

// The bytes of `entry` that its partial file already holds.
std::uint64_t usable_partial_bytes(const std::filesystem::path& install_dir,
                                   const ManifestFileEntry& entry);

} // namespace varnis
