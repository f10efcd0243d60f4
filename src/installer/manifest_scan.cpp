/*
 * Checks every manifest entry against the install directory on up to four workers that share one
 * ScanPlan. The entries are ordered largest first, and each worker claims the next position
 * through an atomic counter and writes only that entry's outcome, so the outcomes need no lock. An
 * interrupted check raises `stopped`, and the other workers stop claiming. After the workers
 * return, the outcomes are summed in manifest order into the ManifestScan.
 */
#include "installer/manifest_scan.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

#include "core/saturating.h"
#include "core/task_runtime.h"
#include "installer/digest_cache.h"
#include "installer/entry_check.h"
#include "installer/folder_presence.h"
#include "installer/partial_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// Cap on concurrent hashing; a manifest of two files gets two workers.
constexpr std::size_t kHashWorkers = 4;

// `checked` separates an entry a worker finished from one nobody reached or whose check was
// interrupted.
struct EntryOutcome {
    bool checked = false;
    bool matches = false;
    // Neither the file nor its partial file is there.
    bool untouched = false;
    // Partial bytes counted for the entry, capped at its size: a 3 MiB partial of a 2 MiB entry
    // counts 2 MiB.
    std::uint64_t usable = 0;
};

// Each entry's outcome is written by exactly one worker and read only after
// all of them have been joined.
struct ScanPlan {
    const fs::path& install_dir;
    const std::vector<ManifestFileEntry>& files;
    const StopCheck& stop;
    // Entries largest first, so that no large file starts last and runs on
    // alone while the other workers have nothing left.
    std::vector<std::size_t> order;
    // fetch_add hands each position in `order` to one worker; a claim past the end just returns.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<EntryOutcome> outcomes;
};

// False when `stop` ended the check.
bool check_one(ScanPlan& plan, std::size_t index, FolderPresence& folders) {
    const ManifestFileEntry& entry = plan.files[index];
    EntryOutcome& outcome = plan.outcomes[index];
    if (folders.folder_missing(entry.path())) {
        outcome.untouched = true;
        outcome.checked = true;
        return true;
    }
    const EntryCheck check = check_entry(plan.install_dir, entry, plan.stop);
    // Leaves `checked` false, so the final tally marks the scan interrupted.
    if (check == EntryCheck::Interrupted) {
        return false;
    }
    outcome.matches = check == EntryCheck::Match;
    if (!outcome.matches) {
        const auto partial = partial_file_length(partial_file_path(plan.install_dir, entry));
        outcome.usable = std::min(entry.size(), partial.value_or(0));
        // Only Absent with no partial at all is untouched; a partial of 0 bytes still counts as
        // there.
        outcome.untouched = check == EntryCheck::Absent && !partial;
        if (outcome.untouched) {
            // Each worker builds its own FolderPresence, so this report needs no lock.
            folders.found_nothing_at(entry.path());
        }
    }
    outcome.checked = true;
    return true;
}

void run_scan_worker(ScanPlan& plan) {
    FolderPresence folders(plan.install_dir);
    for (;;) {
        if (plan.stopped.load(std::memory_order_relaxed)) {
            return;
        }
        const std::size_t taken = plan.next.fetch_add(1);
        if (taken >= plan.order.size()) {
            return;
        }
        if (!check_one(plan, plan.order[taken], folders)) {
            plan.stopped.store(true, std::memory_order_relaxed);
            return;
        }
    }
}

} // namespace

ManifestScan scan_against_manifest(const fs::path& install_dir, const GameManifest& manifest,
                                   const StopCheck& stop) {
    load_recorded_digests(install_dir, manifest.files);
    make_room_for_digests(install_dir, manifest.files);
    ScanPlan plan{install_dir, manifest.files, stop, {}, {}, {}, {}};
    plan.order.resize(manifest.files.size());
    std::iota(plan.order.begin(), plan.order.end(), std::size_t{0});
    // stable_sort keeps entries of equal size in manifest order, so the claim order is the same on
    // every run.
    std::stable_sort(plan.order.begin(), plan.order.end(), [&](std::size_t a, std::size_t b) {
        return manifest.files[a].size() > manifest.files[b].size();
    });
    plan.outcomes.resize(manifest.files.size());
    run_workers(std::min(kHashWorkers, plan.files.size()), [&plan] { run_scan_worker(plan); });

    save_recorded_digests(install_dir, manifest.files);

    ManifestScan scan;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const EntryOutcome& outcome = plan.outcomes[i];
        const ManifestFileEntry& entry = manifest.files[i];
        // An entry left by a worker that died is checked here.
        FolderPresence folders(install_dir);
        // Once stopped, leftover entries only count as interrupted; otherwise the entry is checked
        // here on this thread, and an interrupted check counts the same way.
        if (!outcome.checked && (plan.stopped.load() || !check_one(plan, i, folders))) {
            scan.interrupted = true;
            continue;
        }
        if (outcome.matches) {
            scan.present_bytes = saturating_add(scan.present_bytes, entry.size());
            continue;
        }
        scan.present_bytes = saturating_add(scan.present_bytes, outcome.usable);
        // usable never exceeds the entry's size, so this cannot wrap: a 10 MiB entry with a 4 MiB
        // partial adds 4 MiB present and 6 MiB missing.
        scan.missing_bytes = saturating_add(scan.missing_bytes, entry.size() - outcome.usable);
        scan.pending.push_back(i);
        scan.untouched.push_back(outcome.untouched);
    }
    return scan;
}

} // namespace varnis
