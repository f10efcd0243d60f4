#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "installer/file_digest.h"
#include "manifest/game_manifest.h"

namespace varnis {

enum class EntryCheck {
    Absent,   // nothing there, or its metadata cannot be read
    Mismatch, // something there, but not the entry's file
    Match,
    Interrupted, // `stop` ended the hash before a verdict
    NeedsHash,   // only from check_entry_metadata: the digest cache cannot tell
};

// One look at install_dir/entry.path (links followed): whether something is
// there and whether it is the entry's file, by size and digest. A digest it
// computes goes into the digest cache (digest_cache.h). The metadata it read
// goes to `seen`, when given and when something was there.
EntryCheck check_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry,
                       const StopCheck& stop = {}, struct stat* seen = nullptr);

// The same look without hashing: NeedsHash for a file of the entry's size
// that the digest cache does not vouch for.
EntryCheck check_entry_metadata(const std::filesystem::path& install_dir,
                                const ManifestFileEntry& entry);

// True when install_dir/entry.path is a regular file (links followed) of the
// entry's size whose digest is the entry's. Every error gives false.
bool file_matches_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry);

} // namespace varnis
