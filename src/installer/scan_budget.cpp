/*
 * Decides whether a look at the install directory can run on the window's thread. It first checks
 * that the digest record is already loaded or small enough to read, then loads it. It then adds up
 * the sizes of the entries whose metadata check says they need hashing, and stops at the first one
 * that takes the total past 4 MiB. Each entry point builds its own HashBudget, so no sum carries
 * over from one call to the next.
 */
#include "installer/scan_budget.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "core/posix_io.h"
#include "core/saturating.h"
#include "installer/digest_cache.h"
#include "installer/entry_check.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {

namespace {

constexpr std::uint64_t kBoundedHashBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kBoundedRecordBytes = 256 * 1024;

// Adds up what the entries given to it would cost to hash; false from the
// first one that takes the sum past the budget.
class HashBudget {
public:
    explicit HashBudget(const std::filesystem::path& install_dir) : install_dir_(install_dir) {}

    // The sum only grows, so after one false every later call is false too. saturating_add keeps a
    // huge size from wrapping round to a small total. For example, two entries of 3 MiB and 2 MiB
    // that both need hashing: the first gives 3 MiB and fits, the second gives 5 MiB, which is
    // more than 4 MiB, so it returns false.
    bool fits(const ManifestFileEntry& entry) {
        if (check_entry_metadata(install_dir_, entry) == EntryCheck::NeedsHash) {
            to_hash_ = saturating_add(to_hash_, entry.size());
        }
        return to_hash_ <= kBoundedHashBytes;
    }

private:
    // A reference to the caller's path, so a HashBudget must not outlive it; both uses here are
    // locals inside the calling function.
    const std::filesystem::path& install_dir_;
    std::uint64_t to_hash_ = 0;
};

bool record_is_cheap(const std::filesystem::path& install_dir) {
    if (recorded_digests_loaded(install_dir)) {
        return true;
    }
    const std::filesystem::path record = install_dir / kInstalledDigestsRecordName;
    const auto info = sys::stat(record.c_str());
    // When the record cannot be stat'ed (for example, it does not exist) there is nothing to read,
    // so it counts as cheap.
    return !info || static_cast<std::uint64_t>(info->st_size) <= kBoundedRecordBytes;
}

} // namespace

bool entries_fit_hash_budget(const std::filesystem::path& install_dir,
                             const std::vector<ManifestFileEntry>& files,
                             const std::vector<std::size_t>& entries) {
    HashBudget budget(install_dir);
    return std::ranges::all_of(entries, [&](std::size_t i) { return budget.fits(files[i]); });
}

bool full_look_fits_budget(const std::filesystem::path& install_dir,
                           const std::vector<ManifestFileEntry>& files) {
    if (!record_is_cheap(install_dir)) {
        return false;
    }
    // The record is read here, and only after the size check above, so a record over 256 KiB is
    // never read on this path; the read happens even when the budget below then fails.
    load_recorded_digests(install_dir, files);
    HashBudget budget(install_dir);
    return std::ranges::all_of(files,
                               [&](const ManifestFileEntry& entry) { return budget.fits(entry); });
}

} // namespace varnis
