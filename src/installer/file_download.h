#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error_message.h"
#include "installer/installer_state.h"
#include "installer/relaxed_atomic.h"
#include "manifest/game_manifest.h"

namespace varnis {

// How a download ends when it does not fail. A pause is no error: the
// synchronisation turns it into a paused snapshot.
enum class DownloadOutcome { Installed, Paused };

// One HTTP connection, reused for the files a download worker fetches one
// after another. No connect or total time-out of the launcher's own.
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

// What the transfers of one synchronisation share: when it began to download
// and the bytes they have received since. The speed and the speed limit go by
// these, not by the bytes that were present before.
struct TransferMeter {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    RelaxedAtomic<std::uint64_t> received;
};

// Brings one manifest file into place: downloads into "<path>.part" (resuming
// it with a Range request), up to three attempts, keeps the installer's byte
// counter (bytes written, never more) and speed up to date per chunk, obeys
// the speed limit, the per-chunk delay (files of 2 MiB or less) and a pause,
// never writes past the entry's size, checks the SHA-256 and renames the
// partial file over the target. Blocks the calling thread.
Result<DownloadOutcome>
download_single_file_with_resume(TransferMeter& meter, DownloadSession& client,
                                 std::string_view base, const std::filesystem::path& install_dir,
                                 const ManifestFileEntry& entry, InstallerState& installer,
                                 std::uint64_t per_chunk_delay_ms);

} // namespace varnis
