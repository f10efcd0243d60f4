#include "installer/digest_cache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/posix_io.h"
#include "installer/digest_record.h"
#include "installer/digest_table.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

struct DigestCache {
    std::mutex mutex;
    // Each install directory's entries by manifest path: a game of 50,000
    // files holds its folder's name once, not in every key.
    std::unordered_map<std::string, DigestTable> entries;
    // Install directories whose record has been loaded since the last clear.
    std::unordered_set<std::string> loaded;
    // The `changes` count each directory's record was last written at.
    std::unordered_map<std::string, std::uint64_t> saved_at;
    std::atomic<std::uint64_t> generation{0};
    // Every insert, removal or clear, from checks as well.
    std::atomic<std::uint64_t> changes{0};
};

DigestCache& sha256_cache() {
    static DigestCache CACHE;
    return CACHE;
}

std::optional<StoredDigest> stored(const CachedFileDigest& digest) {
    const auto bytes = sha256_from_hex(digest.sha256);
    if (!bytes) {
        return std::nullopt;
    }
    return StoredDigest{digest.modified, digest.size, *bytes};
}

const StoredDigest* find_locked(DigestCache& cache, const fs::path& install_dir,
                                std::string_view relative) {
    const auto dir = cache.entries.find(install_dir.native());
    if (dir == cache.entries.end()) {
        return nullptr;
    }
    return dir->second.find(relative);
}

void store_digest(const fs::path& install_dir, std::string_view relative,
                  const CachedFileDigest& digest) {
    const auto compact = stored(digest);
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    auto& digests = cache.entries[install_dir.native()];
    if (compact) {
        digests.assign(relative, *compact);
    } else {
        digests.erase(relative);
    }
    cache.changes.fetch_add(1);
}

} // namespace

std::timespec modification_time(const struct stat& info) {
#ifdef __APPLE__
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

void remember_file_digest(const fs::path& install_dir, std::string_view relative,
                          std::string sha256) {
    const auto info = sys::stat((install_dir / relative).c_str());
    if (!info) {
        return;
    }
    remember_file_digest(install_dir, relative, *info, std::move(sha256));
}

void remember_file_digest(const fs::path& install_dir, std::string_view relative,
                          const struct stat& info, std::string sha256) {
    keep_checked_digest(install_dir, relative, info, std::move(sha256));
    sha256_cache().generation.fetch_add(1);
}

void forget_file_digest(const fs::path& install_dir, std::string_view relative) {
    auto& cache = sha256_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto dir = cache.entries.find(install_dir.native()); dir != cache.entries.end()) {
            dir->second.erase(relative);
        }
        cache.changes.fetch_add(1);
    }
    cache.generation.fetch_add(1);
}

void clear_sha256_cache() {
    auto& cache = sha256_cache();
    {
        std::lock_guard lock(cache.mutex);
        cache.entries.clear();
        cache.loaded.clear();
        cache.saved_at.clear();
        cache.changes.fetch_add(1);
    }
    cache.generation.fetch_add(1);
}

std::uint64_t digest_cache_generation() {
    return sha256_cache().generation.load();
}

std::optional<Sha256Digest> cached_digest(const fs::path& install_dir, std::string_view relative,
                                          const struct stat& info) {
    const std::timespec modified = modification_time(info);
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    const StoredDigest* it = find_locked(cache, install_dir, relative);
    if (it != nullptr && it->size == static_cast<std::uint64_t>(info.st_size) &&
        it->modified.tv_sec == modified.tv_sec && it->modified.tv_nsec == modified.tv_nsec) {
        return it->sha256;
    }
    return std::nullopt;
}

void find_cached_digests(const fs::path& install_dir, std::vector<DigestQuery>& queries) {
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    const auto dir = cache.entries.find(install_dir.native());
    for (auto& query : queries) {
        const StoredDigest* it =
            dir == cache.entries.end() ? nullptr : dir->second.find(query.relative);
        if (it != nullptr && it->size == query.size &&
            it->modified.tv_sec == query.modified.tv_sec &&
            it->modified.tv_nsec == query.modified.tv_nsec) {
            query.known = it->sha256;
        } else {
            query.known.reset();
        }
    }
}

void keep_checked_digest(const fs::path& install_dir, std::string_view relative,
                         const struct stat& info, std::string sha256) {
    store_digest(install_dir, relative,
                 CachedFileDigest{modification_time(info), static_cast<std::uint64_t>(info.st_size),
                                  std::move(sha256)});
}

void load_recorded_digests(const fs::path& install_dir,
                           const std::vector<ManifestFileEntry>& files) {
    auto& cache = sha256_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.loaded.contains(install_dir.native())) {
            return;
        }
    }
    // Only the manifest's files are kept: a record may name many more (a
    // game that once had them), and those would only cost memory and time at
    // every start.
    std::vector<std::string_view> listed;
    listed.reserve(files.size());
    for (const auto& entry : files) {
        listed.push_back(entry.path());
    }
    std::ranges::sort(listed);
    bool dropped = false;
    // Read with no lock held, straight into a table of its own: a large
    // game's record is never held as strings. Two loads of one directory add
    // the same entries.
    DigestTable recorded;
    const bool readable = read_digest_record(install_dir, [&](RecordedDigest& digest) {
        if (!std::ranges::binary_search(listed, std::string_view(digest.path))) {
            dropped = true;
            return;
        }
        if (const auto compact =
                stored(CachedFileDigest{digest.modified, digest.size, std::move(digest.sha256)})) {
            recorded.add(digest.path, *compact);
        }
    });
    std::lock_guard lock(cache.mutex);
    if (!cache.loaded.insert(install_dir.native()).second || !readable) {
        // A record that cannot be read is written anew at the next save,
        // even when nothing is hashed before it.
        return;
    }
    if (!dropped) {
        // What is on disk now is what the record says, so it need not be
        // written back until something changes.
        cache.saved_at.insert_or_assign(install_dir.native(), cache.changes.load());
    }
    auto& digests = cache.entries[install_dir.native()];
    if (digests.size() == 0) {
        digests = std::move(recorded);
        return;
    }
    // An entry already known stays as it is.
    digests.reserve(digests.size() + recorded.size());
    recorded.for_each([&digests](std::string_view path, const StoredDigest& digest) {
        digests.add(path, digest);
    });
}

void make_room_for_digests(const fs::path& install_dir,
                           const std::vector<ManifestFileEntry>& files) {
    std::size_t path_bytes = 0;
    for (const auto& entry : files) {
        path_bytes += entry.path().size();
    }
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    cache.entries[install_dir.native()].reserve(files.size(), path_bytes);
}

bool recorded_digests_loaded(const fs::path& install_dir) {
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    return cache.loaded.contains(install_dir.native());
}

void save_recorded_digests(const fs::path& install_dir,
                           const std::vector<ManifestFileEntry>& files) {
    auto& cache = sha256_cache();
    std::uint64_t changes = 0;
    {
        std::lock_guard lock(cache.mutex);
        changes = cache.changes.load();
        const auto saved = cache.saved_at.find(install_dir.native());
        if (saved != cache.saved_at.end() && saved->second == changes) {
            return;
        }
    }
    // What is known, by index into `files`, copied out a few thousand files
    // at a time: a large game's record goes out in parts, with neither a copy
    // of every digest nor the lock held while it is written. A digest that
    // changes meanwhile moves `changes` on, so the next save writes again.
    constexpr std::size_t kBatchFiles = 4096;
    std::vector<std::pair<std::size_t, StoredDigest>> batch;
    std::size_t looked_up = 0;
    std::size_t next = 0;
    const auto refill = [&] {
        batch.clear();
        next = 0;
        while (batch.empty() && looked_up < files.size()) {
            std::lock_guard lock(cache.mutex);
            const std::size_t end = std::min(files.size(), looked_up + kBatchFiles);
            for (; looked_up < end; ++looked_up) {
                if (const StoredDigest* known =
                        find_locked(cache, install_dir, files[looked_up].path())) {
                    batch.emplace_back(looked_up, *known);
                }
            }
        }
    };
    refill();
    // Nothing known and nothing recorded: no record is made (a game just
    // uninstalled stays without one).
    std::error_code ec;
    const bool skip =
        batch.empty() && !std::filesystem::exists(install_dir / kInstalledDigestsRecordName, ec);
    std::string hex;
    const auto next_line = [&]() -> std::optional<DigestLine> {
        if (next == batch.size()) {
            refill();
        }
        if (batch.empty()) {
            return std::nullopt;
        }
        const auto& [index, known] = batch[next++];
        hex = lower_hex(known.sha256);
        return DigestLine{files[index].path(), known.size, known.modified, hex};
    };
    if (!skip && !write_digest_record(install_dir, next_line)) {
        return;
    }
    std::lock_guard lock(cache.mutex);
    cache.saved_at.insert_or_assign(install_dir.native(), changes);
}

void forget_recorded_digests(const fs::path& install_dir) {
    auto& cache = sha256_cache();
    {
        std::lock_guard lock(cache.mutex);
        cache.entries.erase(install_dir.native());
        cache.loaded.erase(install_dir.native());
        cache.saved_at.erase(install_dir.native());
        cache.changes.fetch_add(1);
    }
    cache.generation.fetch_add(1);
}

bool recorded_digests_outdated(const fs::path& install_dir) {
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    const auto saved = cache.saved_at.find(install_dir.native());
    return saved == cache.saved_at.end() || saved->second != cache.changes.load();
}

void empty_recorded_digests(const fs::path& install_dir) {
    auto& cache = sha256_cache();
    // Ignored by contract: an old record that stays behind only makes the
    // digest count after the repair, which has just hashed everything.
    (void)write_digest_record(install_dir, std::vector<RecordedDigest>{});
    std::lock_guard lock(cache.mutex);
    cache.loaded.insert(install_dir.native());
    cache.saved_at.erase(install_dir.native());
}

} // namespace varnis
