#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/entry_check.h"
#include "installer/idle_scan.h"
#include "installer/single_link_check.h"
#include "manifest/game_manifest.h"

namespace varnis {

// What one look at a manifest entry in the install directory found.
struct EntryLook {
    EntryCheck check = EntryCheck::Absent;
    std::optional<std::uint64_t> partial_length; // only when the file does not match
};

// One metadata read of the file and, when it does not match, one of its
// partial file; what they read goes to `links` as well, when given.
EntryLook look_at_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry,
                        const StopCheck& stop = {}, SingleLinkCheck* links = nullptr);

// Looks at every entry with up to `workers` threads into `looks`, adding the
// bytes found usable to `present` (when given) as it goes, so that a snapshot
// taken meanwhile can show them. False when `stop` ended the look first.
// The metadata of every file is read first, and only then is the digest
// cache asked about the files that may be the entries' (a few hundred at a
// time, not one by one under its lock); `before_verdicts`, when given, runs in
// between, so that what fills the cache (the digest record) can be read
// meanwhile on another thread.
bool look_at_entries(const std::filesystem::path& install_dir,
                     const std::vector<ManifestFileEntry>& files, std::size_t workers,
                     const StopCheck& stop, std::atomic<std::uint64_t>* present,
                     std::vector<EntryLook>& looks, SingleLinkCheck* links = nullptr,
                     const std::function<void()>& before_verdicts = {});

// A matching file counts whole, a partial download as far as it is usable.
std::uint64_t usable_bytes(const ManifestFileEntry& entry, const EntryLook& look);

// Ready when every entry matches (never for an empty manifest), Update when
// anything of the game is there (the marker, a file or a partial download),
// Install otherwise; `looks` holds one look per entry of `files`.
IdleScan summarise_looks(const std::vector<ManifestFileEntry>& files,
                         const std::vector<EntryLook>& looks,
                         std::optional<std::string> installed_version);

} // namespace varnis
