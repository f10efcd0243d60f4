#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "installer/file_digest.h"
#include "manifest/game_manifest.h"

namespace varnis {

// What a synchronisation finds in the install directory before it downloads.
struct ManifestScan {
    // Where the entries that do not match stand in the manifest's files, in
    // manifest order: a game of 50,000 files is not held twice.
    std::vector<std::size_t> pending;
    // For each pending entry, in the same order: neither its file nor its
    // partial file was there (DownloadJob::untouched).
    std::vector<bool> untouched;
    // Matching files plus the usable part of partial files.
    std::uint64_t present_bytes = 0;
    // Bytes still to fetch for the pending entries.
    std::uint64_t missing_bytes = 0;
    // `stop` ended the scan early: the figures cover only the entries checked
    // before it.
    bool interrupted = false;
};

// Checks every entry of `manifest` against the install directory, hashing up
// to four files at once on the task run time. Each worker takes the next
// unchecked entry, largest first, so four large files proceed together and a
// large file occupies one worker while the others go on. The result does not
// depend on the order in which the workers finish.
// The digest record is read first and written after (digest_cache.h).
// `stop` is asked before every 256 KiB block of every file that is hashed;
// once it says stop, each worker ends before its next block.
ManifestScan scan_against_manifest(const std::filesystem::path& install_dir,
                                   const GameManifest& manifest, const StopCheck& stop);

} // namespace varnis
