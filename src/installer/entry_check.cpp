/*
 * Decides whether an installed file matches its manifest entry, trying the cheapest checks first.
 * look_at_metadata stats the file, rejects anything that is not a regular file of the listed size,
 * and consults the digest cache keyed by that stat information. Only when neither settles the
 * question does check_entry hash the file, stopping early through `stop`, and store the new digest
 * in the cache.
 */
#include "installer/entry_check.h"

#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "core/posix_io.h"
#include "installer/digest_cache.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

EntryCheck verdict(bool matches) {
    return matches ? EntryCheck::Match : EntryCheck::Mismatch;
}

struct MetadataLook {
    EntryCheck check = EntryCheck::Absent;
    struct stat info {};
};

MetadataLook look_at_metadata(const fs::path& install_dir, const fs::path& path,
                              const ManifestFileEntry& entry) {
    MetadataLook look;
    const auto info = sys::stat(path.c_str());
    if (!info) {
        return look;
    }
    look.info = *info;
    if (!S_ISREG(look.info.st_mode) ||
        static_cast<std::uint64_t>(look.info.st_size) != entry.size()) {
        look.check = EntryCheck::Mismatch;
        return look;
    }
    // The cache is keyed by the stat result, so a cached digest is used only for a file whose
    // metadata is unchanged.
    if (const auto known = cached_digest(install_dir, entry.path(), look.info)) {
        // As bytes: the manifest's digest may be written in either case.
        look.check = verdict(entry.sha256_bytes() == known);
        return look;
    }
    look.check = EntryCheck::NeedsHash;
    return look;
}

} // namespace

EntryCheck check_entry_metadata(const fs::path& install_dir, const ManifestFileEntry& entry) {
    // This never hashes, so it may return NeedsHash.
    return look_at_metadata(install_dir, install_dir / entry.path(), entry).check;
}

EntryCheck check_entry(const fs::path& install_dir, const ManifestFileEntry& entry,
                       const StopCheck& stop, struct stat* seen) {
    const fs::path path = install_dir / entry.path();
    const MetadataLook look = look_at_metadata(install_dir, path, entry);
    // `seen` is filled for every outcome except Absent, including a wrong type or size.
    if (seen != nullptr && look.check != EntryCheck::Absent) {
        *seen = look.info;
    }
    if (look.check != EntryCheck::NeedsHash) {
        return look.check;
    }
    auto hashed = compute_file_sha256_until(path, stop);
    // An error means the stop check ended the hashing; an empty digest means the file could not be
    // hashed, which counts as Mismatch.
    if (!hashed) {
        return EntryCheck::Interrupted;
    }
    auto& digest = *hashed;
    if (!digest) {
        return EntryCheck::Mismatch;
    }
    const bool matches = entry.sha256_matches(*digest);
    // The digest is kept even on a mismatch, so the next check of the unchanged file is answered
    // from the cache.
    keep_checked_digest(install_dir, entry.path(), look.info, std::move(*digest));
    return verdict(matches);
}

bool file_matches_entry(const fs::path& install_dir, const ManifestFileEntry& entry) {
    return check_entry(install_dir, entry) == EntryCheck::Match;
}

} // namespace varnis
