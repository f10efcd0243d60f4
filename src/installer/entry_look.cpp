/*
 * Decides, for each manifest entry, whether the install directory holds its file, a partial
 * download of it, or nothing, and turns those findings into a launch state. look_at_entries makes
 * two passes over the same worker threads. The first reads metadata only. The second asks the
 * digest cache for verdicts in batches and falls back to look_at_entry, a full hash, only where
 * the cache knows nothing. usable_bytes feeds both the live `present` counter and summarise_looks,
 * which rolls the looks into an IdleScan.
 */
#include "installer/entry_look.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/posix_io.h"
#include "core/saturating.h"
#include "core/task_runtime.h"
#include "installer/digest_cache.h"
#include "installer/folder_presence.h"
#include "installer/partial_file.h"

namespace varnis {

namespace {

// The files whose verdicts are asked of the digest cache at once.
constexpr std::size_t kVerdictBatch = 512;

// The partial file of an entry whose file is not the entry's.
void look_at_partial(const std::filesystem::path& install_dir, const ManifestFileEntry& entry,
                     EntryLook& look, SingleLinkCheck* links) {
    // `partial` is filled only when `links` is given, and it reaches the link check only when a
    // partial length came back.
    struct stat partial {};
    look.partial_length = partial_file_length(partial_file_path(install_dir, entry),
                                              links != nullptr ? &partial : nullptr);
    if (links != nullptr && look.partial_length) {
        links->saw(partial);
    }
}

} // namespace

EntryLook look_at_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry,
                        const StopCheck& stop, SingleLinkCheck* links) {
    EntryLook look;
    struct stat seen {};
    // `seen` is asked for only when there is a link check to feed; on Absent nothing was read, so
    // it is not passed on.
    look.check = check_entry(install_dir, entry, stop, links != nullptr ? &seen : nullptr);
    if (links != nullptr && look.check != EntryCheck::Absent) {
        links->saw(seen);
    }
    // Only a matching file skips the partial file; Mismatch, NeedsHash and Interrupted still look
    // for one.
    if (look.check != EntryCheck::Match) {
        look_at_partial(install_dir, entry, look, links);
    }
    return look;
}

bool look_at_entries(const std::filesystem::path& install_dir,
                     const std::vector<ManifestFileEntry>& files, std::size_t workers,
                     const StopCheck& stop, std::atomic<std::uint64_t>* present,
                     std::vector<EntryLook>& looks, SingleLinkCheck* links,
                     const std::function<void()>& before_verdicts) {
    // Every entry starts Absent with no partial length, so one skipped for a missing folder keeps
    // that look and adds nothing to `present`.
    looks.assign(files.size(), EntryLook{});
    // Of each file that may be its entry's (a regular file of the entry's
    // size, NeedsHash until its verdict), when it was last changed.
    std::vector<std::timespec> modified(files.size());
    // No more threads than entries: 8 workers over 3 files run 3 threads.
    const std::size_t threads = std::min(workers, std::max<std::size_t>(files.size(), 1));
    const auto count = [&](std::size_t i) {
        if (present != nullptr) {
            present->fetch_add(usable_bytes(files[i], looks[i]), std::memory_order_relaxed);
        }
    };

    std::atomic<std::size_t> next{0};
    run_workers(threads, [&] {
        // Each thread keeps its own folder record, so entries under a folder it found missing are
        // skipped without a stat.
        FolderPresence folders(install_dir);
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= files.size()) {
                return;
            }
            const ManifestFileEntry& entry = files[i];
            if (folders.folder_missing(entry.path())) {
                continue;
            }
            EntryLook& look = looks[i];
            if (const auto info = sys::stat((install_dir / entry.path()).c_str())) {
                if (links != nullptr) {
                    links->saw(*info);
                }
                if (S_ISREG(info->st_mode) &&
                    static_cast<std::uint64_t>(info->st_size) == entry.size()) {
                    // Held back for the second pass and not counted yet; its modification time is
                    // part of the cache query.
                    look.check = EntryCheck::NeedsHash;
                    modified[i] = modification_time(*info);
                    continue;
                }
                // Something of another kind or size is there; a failed stat leaves the entry
                // Absent.
                look.check = EntryCheck::Mismatch;
            }
            look_at_partial(install_dir, entry, look, links);
            // Only an entry with neither a file nor a partial file is reported to the folder
            // record.
            if (look.check == EntryCheck::Absent && !look.partial_length) {
                folders.found_nothing_at(entry.path());
            }
            count(i);
        }
    });

    // Runs after every thread of the first pass has returned and before any cache query.
    if (before_verdicts) {
        before_verdicts();
    }

    std::atomic<bool> interrupted{false};
    // The counter is reused, now handing out ranges of kVerdictBatch entries: 1200 files give
    // batches starting at 0, 512 and 1024.
    next.store(0);
    run_workers(threads, [&] {
        std::vector<DigestQuery> queries;
        std::vector<std::size_t> asked;
        for (;;) {
            const std::size_t first = next.fetch_add(kVerdictBatch, std::memory_order_relaxed);
            // After one thread's hash is interrupted, the others stop at their next batch, and
            // entries not reached keep NeedsHash.
            if (first >= files.size() || interrupted.load(std::memory_order_relaxed)) {
                return;
            }
            queries.clear();
            asked.clear();
            for (std::size_t i = first; i < std::min(files.size(), first + kVerdictBatch); ++i) {
                if (looks[i].check == EntryCheck::NeedsHash) {
                    queries.push_back({files[i].path(), files[i].size(), modified[i], {}});
                    asked.push_back(i);
                }
            }
            if (queries.empty()) {
                continue;
            }
            // One call per batch fills `known` for each query the cache can vouch for.
            find_cached_digests(install_dir, queries);
            for (std::size_t k = 0; k < asked.size(); ++k) {
                const std::size_t i = asked[k];
                EntryLook& look = looks[i];
                if (queries[k].known) {
                    // As bytes: the manifest's digest may be written in either case.
                    look.check = files[i].sha256_bytes() == queries[k].known ? EntryCheck::Match
                                                                             : EntryCheck::Mismatch;
                    if (look.check != EntryCheck::Match) {
                        look_at_partial(install_dir, files[i], look, links);
                    }
                } else {
                    // Nothing vouches for it: read and hashed as on its own.
                    look = look_at_entry(install_dir, files[i], stop, links);
                    if (look.check == EntryCheck::Interrupted) {
                        interrupted.store(true);
                        // Returns mid-batch: the remaining entries of this batch keep NeedsHash
                        // and are never counted.
                        return;
                    }
                }
                count(i);
            }
        }
    });
    return !interrupted.load();
}

std::uint64_t usable_bytes(const ManifestFileEntry& entry, const EntryLook& look) {
    // The partial length is capped at the entry's size: a 1500-byte partial of a 1000-byte entry
    // counts 1000, and no partial counts 0.
    return look.check == EntryCheck::Match
               ? entry.size()
               : std::min(entry.size(), look.partial_length.value_or(0));
}

IdleScan summarise_looks(const std::vector<ManifestFileEntry>& files,
                         const std::vector<EntryLook>& looks,
                         std::optional<std::string> installed_version) {
    IdleScan scan;
    scan.installed_version = std::move(installed_version);
    // An empty manifest never counts as all matching, so it gives Update or Install.
    bool all_match = !files.empty();
    bool something_present = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const EntryLook& look = looks[i];
        scan.total_bytes = saturating_add(scan.total_bytes, files[i].size());
        scan.present_bytes = saturating_add(scan.present_bytes, usable_bytes(files[i], look));
        // Any look other than Absent (Mismatch, NeedsHash, Interrupted or Match) shows that
        // something of the game is there.
        if (look.check != EntryCheck::Absent) {
            something_present = true;
        }
        if (look.check != EntryCheck::Match) {
            all_match = false;
            // A non-matching entry with a partial download also shows the game was started.
            something_present = something_present || look.partial_length.has_value();
        }
    }
    if (all_match) {
        scan.state = LaunchState::Ready;
    } else if (scan.installed_version || something_present) {
        scan.state = LaunchState::Update;
    } else {
        scan.state = LaunchState::Install;
    }
    return scan;
}

} // namespace varnis
