#include "installer/delta_sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cdn/base_address.h"
#include "core/directory_lock.h"
#include "core/log.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/saturating.h"
#include "core/task_runtime.h"
#include "installer/digest_cache.h"
#include "installer/disk_space.h"
#include "installer/file_download.h"
#include "installer/installed_files.h"
#include "installer/installed_version.h"
#include "installer/manifest_scan.h"
#include "installer/obsolete_files.h"
#include "platform/quarantine.h"

namespace varnis {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kTransferWorkers = 4;
constexpr std::uint64_t kDefaultPerChunkDelayMs = 12;
constexpr double kBytesPerMb = 1'048'576.0;
constexpr double kLeastSummarySeconds = 0.001;
// How often a long download writes down the digests it has verified, so that
// a launcher stopped halfway does not hash them all again.
constexpr auto kRecordEvery = std::chrono::seconds(10);

// What the download workers share. Only the earliest pending entry, in
// pending order, that did not end installed is kept: that one decides the
// synchronisation's result, and a game of 50,000 files keeps no outcome per
// file.
struct DownloadPlan {
    // Indices into `all_files`, and for each whether the scan found nothing
    // of it.
    const std::vector<std::size_t>& pending;
    const std::vector<bool>& untouched;
    const std::string& base;
    const fs::path& install_dir;
    InstallerState& installer;
    std::uint64_t per_chunk_delay_ms;
    const std::vector<ManifestFileEntry>& all_files;
    TransferMeter meter;
    ServerReach server;
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> last_record{Clock::now().time_since_epoch().count()};
    std::mutex first_unfinished_mutex;
    std::size_t first_unfinished_at = std::numeric_limits<std::size_t>::max();
    Result<DownloadOutcome> first_unfinished = DownloadOutcome::Installed;

    void note(std::size_t index, Result<DownloadOutcome> outcome) {
        if (outcome == DownloadOutcome::Installed) {
            return;
        }
        std::lock_guard lock(first_unfinished_mutex);
        if (index < first_unfinished_at) {
            first_unfinished_at = index;
            first_unfinished = std::move(outcome);
        }
    }
};

// One worker at a time, when the last write is old enough.
void record_digests_now_and_then(DownloadPlan& plan) {
    const auto now = Clock::now().time_since_epoch().count();
    auto last = plan.last_record.load();
    if (Clock::duration(now - last) < kRecordEvery ||
        !plan.last_record.compare_exchange_strong(last, now)) {
        return;
    }
    save_recorded_digests(plan.install_dir, plan.all_files);
}

// Takes pending entries in order until none is left. An entry taken after a
// pause is not started at all.
void run_download_worker(DownloadPlan& plan) {
    DownloadSession session;
    for (;;) {
        const std::size_t index = plan.next.fetch_add(1);
        if (index >= plan.pending.size()) {
            return;
        }
        const ManifestFileEntry& entry = plan.all_files[plan.pending[index]];
        if (plan.installer.paused.load()) {
            plan.note(index, DownloadOutcome::Paused);
            continue;
        }
        plan.installer.current_file.replace(std::string(entry.path()));
        try {
            plan.note(index, download_single_file_with_resume(
                                 {.meter = plan.meter,
                                  .server = plan.server,
                                  .session = session,
                                  .base = plan.base,
                                  .install_dir = plan.install_dir,
                                  .entry = entry,
                                  .installer = plan.installer,
                                  .per_chunk_delay_ms = plan.per_chunk_delay_ms,
                                  .untouched = plan.untouched[index]}));
        } catch (const std::exception& error) {
            plan.note(index, fail("download task for {} failed: {}", entry.path(), error.what()));
        }
        record_digests_now_and_then(plan);
    }
}

void download_pending(DownloadPlan& plan) {
    run_workers(std::min(kTransferWorkers, plan.pending.size()),
                [&plan] { run_download_worker(plan); });
}

} // namespace

Result<InstallerProgressSnapshot> run_delta_sync(DeltaSyncRequest request) {
    const GameManifest& manifest = *request.manifest;
    const std::shared_ptr<InstallerState>& installer = request.installer;
    SyncRequest arrival =
        request.arrival ? std::move(*request.arrival) : SyncRequest(installer, request.repair);
    const auto lease = arrival.acquire_lease();
    if (!lease) {
        return build_final_snapshot(*installer, request.manifest);
    }
    // No idle look reads or records the game while this changes it.
    const auto idle_hold = installer->idle_scanner.hold();
    const fs::path install_dir = installer->install_dir.copy();
    std::error_code ec;
    fs::create_directories(install_dir, ec);
    if (ec) {
        return fail("Не удалось создать папку установки {}: {}", quoted_path(install_dir),
                    os_error_text(ec));
    }
    // Held to the return: another launcher must not write, prune or move the
    // same files meanwhile.
    const auto directory_lock = VARNIS_TRY(lock_directory(install_dir));
    if (request.repair) {
        clear_sha256_cache();
        empty_recorded_digests(install_dir);
    }
    if (!arrival.begin()) {
        return build_final_snapshot(*installer, request.manifest);
    }
    installer->error_message.replace(std::nullopt);

    installer->total_bytes.store(total_size(manifest));
    const ManifestScan scan = scan_against_manifest(
        install_dir, manifest, [&installer] { return installer->paused.load(); });
    installer->downloaded_bytes.store(scan.present_bytes);
    if (scan.interrupted) {
        // Paused while hashing: nothing was downloaded, nothing is pruned.
        installer->end_syncing();
        installer->paused.store(true);
        return build_final_snapshot(*installer, request.manifest);
    }

    if (available_disk_space(install_dir) < scan.missing_bytes) {
        const std::string message = "Недостаточно свободного места на диске";
        installer->end_syncing();
        installer->error_message.replace(message);
        log_error(message);
        return fail(message);
    }
    // Recorded before any file is written, so a later prune knows every file
    // this synchronisation may leave behind, even when it is paused or fails.
    record_manifest_files(install_dir, manifest);

    if (scan.pending.empty()) {
        const std::size_t pruned = prune_obsolete_manifest_files(install_dir, manifest).size();
        if (pruned > 0) {
            log_info(fmt::format("Pruned {} obsolete file(s) for manifest v{}", pruned,
                                 manifest.version));
        }
        write_installed_version(install_dir, manifest.version);
        // A repair of an intact game reads as verifying to its end: it never
        // downloads.
        installer->end_syncing();
        installer->speed_bps.store(0);
        log_info(fmt::format("All {} files in {} match manifest v{}", manifest.files.size(),
                             quoted_path(install_dir), manifest.version));
        return build_final_snapshot(*installer, request.manifest);
    }

    const std::string base =
        request.base_override ? *request.base_override : default_cdn_base_url();
    DownloadPlan plan{scan.pending,
                      scan.untouched,
                      base,
                      install_dir,
                      *installer,
                      request.per_chunk_delay_ms.value_or(kDefaultPerChunkDelayMs),
                      manifest.files,
                      {},
                      {},
                      {},
                      {},
                      {},
                      std::numeric_limits<std::size_t>::max(),
                      DownloadOutcome::Installed};
    installer->finish_verifying();
    download_pending(plan);

    installer->end_syncing();
    installer->current_file.replace(std::nullopt);

    const auto& first_unfinished = plan.first_unfinished;
    if (first_unfinished != DownloadOutcome::Installed) {
        save_recorded_digests(install_dir, manifest.files);
        if (first_unfinished == DownloadOutcome::Paused) {
            installer->paused.store(true);
            return build_final_snapshot(*installer, request.manifest);
        }
        installer->error_message.replace(first_unfinished.error().text);
        return std::unexpected(first_unfinished.error());
    }

    const std::size_t pruned = prune_obsolete_manifest_files(install_dir, manifest).size();
    const double seconds =
        std::max(kLeastSummarySeconds,
                 std::chrono::duration<double>(Clock::now() - plan.meter.start()).count());
    log_info(fmt::format("Delta sync complete for v{}: downloaded {} bytes in {:.2f}s ({:.1f} "
                         "MB/s), pruned {} obsolete file(s)",
                         manifest.version, scan.missing_bytes, seconds,
                         static_cast<double>(scan.missing_bytes) / kBytesPerMb / seconds, pruned));
    // After the time is taken: the record is no part of the download.
    save_recorded_digests(install_dir, manifest.files);
    clear_macos_quarantine(install_dir / manifest.launch.macos);
    write_installed_version(install_dir, manifest.version);
    return build_final_snapshot(*installer, request.manifest);
}

} // namespace varnis
