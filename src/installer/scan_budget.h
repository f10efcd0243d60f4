#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "manifest/game_manifest.h"

namespace varnis {

// What the window's thread may spend on a look itself, so that a snapshot
// never holds it long: at most this many files, and hashing at most 4 MiB
// of what the digest cache cannot vouch for. Anything more is looked at in
// the background.
inline constexpr std::size_t kBoundedLooks = 256;

// Whether looking at `entries` (indices into `files`) hashes within the
// budget. Reads metadata only.
bool entries_fit_hash_budget(const std::filesystem::path& install_dir,
                             const std::vector<ManifestFileEntry>& files,
                             const std::vector<std::size_t>& entries);

// The same for a look at every file, which first reads the digest record
// when that is cheap (read already, or 256 KiB at most); false, reading
// nothing, when it is not.
bool full_look_fits_budget(const std::filesystem::path& install_dir,
                           const std::vector<ManifestFileEntry>& files);

} // namespace varnis
