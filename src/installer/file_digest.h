#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_message.h"
#include "manifest/game_manifest.h"

namespace varnis {

// Incremental SHA-256 over OpenSSL's EVP interface.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(const void* data, std::size_t length);
    // 64 lower-case hexadecimal digits; the stream is spent afterwards.
    std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal SHA-256 of a file, read in 256 KiB blocks through one
// buffer. Fails with "Не удалось открыть {}: {}" or "Ошибка чтения {}: {}".
Result<std::string> compute_file_sha256(const std::filesystem::path& path);

// Asked before every block of a long read; true ends the read there.
using StopCheck = std::function<bool()>;

// As compute_file_sha256, but asks `stop` before each block and gives nullopt
// when it said stop; an empty `stop` never stops.
std::optional<Result<std::string>> compute_file_sha256_until(const std::filesystem::path& path,
                                                             const StopCheck& stop);

// Digests compare as text with ASCII letter case ignored.
bool same_digest(std::string_view a, std::string_view b);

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
void forget_file_digest(const std::filesystem::path& install_dir, std::string_view relative);
void clear_sha256_cache();

// Grows whenever an entry is recorded, forgotten or cleared from outside a
// check, so a result remembered from a check is stale when this moved on.
std::uint64_t digest_cache_generation();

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

// Bytes that every file hash of the process has read so far.
std::uint64_t hashed_bytes_total();
// Called with the path before each file is hashed, on the hashing thread; an
// empty function removes it. For tests that hold a hash back.
void set_hash_observer(std::function<void(const std::filesystem::path&)> observer);

enum class EntryCheck {
    Absent,   // nothing there, or its metadata cannot be read
    Mismatch, // something there, but not the entry's file
    Match,
    Interrupted, // `stop` ended the hash before a verdict
    NeedsHash,   // only from check_entry_metadata: the digest cache cannot tell
};

// One look at install_dir/entry.path (links followed): whether something is
// there and whether it is the entry's file, by size and digest.
EntryCheck check_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry,
                       const StopCheck& stop = {});

// The same look without hashing: NeedsHash for a file of the entry's size
// that the digest cache does not vouch for.
EntryCheck check_entry_metadata(const std::filesystem::path& install_dir,
                                const ManifestFileEntry& entry);

// True when install_dir/entry.path is a regular file (links followed) of the
// entry's size whose digest is the entry's. Every error gives false.
bool file_matches_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry);

} // namespace varnis
