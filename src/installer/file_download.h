#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error_message.h"
#include "installer/installer_state.h"
#include "installer/retry_policy.h"
#include "installer/server_reach.h"
#include "installer/transfer_meter.h"
#include "manifest/game_manifest.h"

namespace varnis {

// How a download ends when it does not fail. A pause is no error: the
// synchronisation turns it into a paused snapshot.
enum class DownloadOutcome { Installed, Paused };

// One HTTP connection, reused for the files a download worker fetches one
// after another. No connect or total time-out of the launcher's own: a
// connection that delivers nothing for the stall time counts as dropped.
class DownloadSession {
public:
    DownloadSession();
    ~DownloadSession();
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

inline constexpr std::chrono::milliseconds kDefaultStallTimeout = std::chrono::seconds(30);
// The longest per-chunk delay taken, whatever the caller asks (the commands
// take any 64-bit number): a second per chunk already holds a small file back
// for minutes, and a delay near the stall time would end every attempt as a
// dropped connection.
inline constexpr std::uint64_t kLongestPerChunkDelayMs = 1000;

// One file to bring into place, and what its transfers share.
struct DownloadJob {
    TransferMeter& meter;
    // Shared by the synchronisation's files like the meter.
    ServerReach& server;
    DownloadSession& session;
    std::string_view base;
    const std::filesystem::path& install_dir;
    const ManifestFileEntry& entry;
    InstallerState& installer;
    // Sleep after each chunk of a file of 2 MiB or less; 0 means none. At
    // most kLongestPerChunkDelayMs is taken, and a pause ends it.
    std::uint64_t per_chunk_delay_ms = 0;
    // An attempt that receives no byte for this long ends like a dropped
    // connection.
    std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;
    // How long attempts that find no server are retried before the file
    // fails.
    std::chrono::milliseconds unreachable_grace = kUnreachableGrace;
    // The synchronisation's scan found nothing at the target's name nor at
    // its partial file's just before: the first attempt starts without
    // looking for them again. Whatever stands there after all is met, and
    // cleared, where it is in the way.
    bool untouched = false;
};

// Brings one manifest file into place: downloads into "<path>.part" (resuming
// it with a Range request), keeps the installer's byte counter (bytes
// written, never more) and speed up to date, obeys the speed limit, the
// per-chunk delay (files of 2 MiB or less) and a pause, never writes past the
// entry's size, checks the SHA-256 and renames the partial file over the
// target. A failed attempt is retried; three in a row that each moved the
// partial file forward by less than 64 KiB give up, and so does one that
// finds no server once the server has been away for the grace time (see
// RetryPolicy). Blocks the calling thread.
Result<DownloadOutcome> download_single_file_with_resume(const DownloadJob& job);

} // namespace varnis
