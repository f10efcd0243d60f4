#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sha256.h"
#include "manifest/game_manifest.h"

namespace varnis {

// One entry of the digest cache: what the file looked like when hashed.
struct CachedFileDigest {
    std::timespec modified{};
    std::uint64_t size = 0;
    std::string sha256;
};

// The process-wide digest cache, keyed by install directory and manifest path
// (the file install_dir/relative). It holds files of every size, so an idle
// poll of an installed game reads metadata only; an entry counts only while
// the file's length and modification time (to the nanosecond) are unchanged.
// Records `sha256` (64 hexadecimal digits) for the file as it is on disk
// now; nothing when it cannot be read.
void remember_file_digest(const std::filesystem::path& install_dir, std::string_view relative,
                          std::string sha256);
// The same for the file as `info` describes it, by whoever has just looked.
void remember_file_digest(const std::filesystem::path& install_dir, std::string_view relative,
                          const struct stat& info, std::string sha256);
void forget_file_digest(const std::filesystem::path& install_dir, std::string_view relative);
void clear_sha256_cache();

// Grows whenever an entry is recorded, forgotten or cleared from outside a
// check, so a result remembered from a check is stale when this moved on.
std::uint64_t digest_cache_generation();

// What the checks of entry_check.h ask and tell. The digest the cache holds
// for install_dir/relative as `info` describes it (same length and
// modification time), if any.
std::optional<Sha256Digest> cached_digest(const std::filesystem::path& install_dir,
                                          std::string_view relative, const struct stat& info);
// A file's modification time as the cache compares it, to the nanosecond.
std::timespec modification_time(const struct stat& info);

// One file of a batch looked up at once: what its metadata said, and the
// digest the cache holds for the file as it was then, if any.
struct DigestQuery {
    std::string_view relative;
    std::uint64_t size = 0;
    std::timespec modified{};
    std::optional<Sha256Digest> known;
};
// cached_digest for every query, under one taking of the cache's lock: a look
// at a large game on several threads would otherwise take turns at it for
// every file.
void find_cached_digests(const std::filesystem::path& install_dir,
                         std::vector<DigestQuery>& queries);
// Records the digest a check computed for the file `info` describes; unlike
// remember_file_digest it leaves the generation as it is.
void keep_checked_digest(const std::filesystem::path& install_dir, std::string_view relative,
                         const struct stat& info, std::string sha256);

// The digest record in the install directory (digest_record.h) keeps the
// cache across restarts. Loading adds the recorded digests of `files` below
// `install_dir` to the cache once per process (again after a clear); an
// entry already known is kept. A record that cannot be read adds nothing,
// and one that cannot be read or names other files is written anew at the
// next save.
void load_recorded_digests(const std::filesystem::path& install_dir,
                           const std::vector<ManifestFileEntry>& files);
// Makes room in the cache for the digests of `files` below `install_dir`, so
// a large game's entries are laid out once instead of copied as they grow.
void make_room_for_digests(const std::filesystem::path& install_dir,
                           const std::vector<ManifestFileEntry>& files);
// Whether that load has happened for `install_dir` since the last clear.
bool recorded_digests_loaded(const std::filesystem::path& install_dir);
// Writes the digests known for `files` below `install_dir`, when anything in
// the cache changed since the last write for it. Blocks on the disk.
void save_recorded_digests(const std::filesystem::path& install_dir,
                           const std::vector<ManifestFileEntry>& files);
// Forgets what the cache holds and knows of the record of `install_dir`, so
// the next look reads the record anew (after the record was changed on
// disk).
void forget_recorded_digests(const std::filesystem::path& install_dir);
// Whether the cache knows something for `install_dir` that its record does
// not say yet (or the record was unreadable), so a save would write.
bool recorded_digests_outdated(const std::filesystem::path& install_dir);
// Leaves an empty record, so that nothing recorded earlier is trusted again
// (a repair reads every byte).
void empty_recorded_digests(const std::filesystem::path& install_dir);

} // namespace varnis
