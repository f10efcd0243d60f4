#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error_message.h"
#include "installer/installer_state.h"
#include "installer/progress_snapshot.h"
#include "installer/sync_request.h"
#include "manifest/game_manifest.h"

namespace varnis {

// What one synchronisation is asked to do.
struct DeltaSyncRequest {
    // Shared with the caller, never copied; must not be null.
    SharedManifest manifest = nullptr;
    std::shared_ptr<InstallerState> installer = nullptr;
    // Sleep after each chunk of a file of 2 MiB or less; none means 12.
    std::optional<std::uint64_t> per_chunk_delay_ms = std::nullopt;
    // None means the effective base address.
    std::optional<std::string> base_override = std::nullopt;
    // Forgets the remembered digests first, so every file is hashed again.
    bool repair = false;
    // Made where the request arrived; none means it arrives with the call.
    std::optional<SyncRequest> arrival = std::nullopt;
};

// Makes the install directory identical to `manifest`: scans it, checks the
// free space, downloads what does not match with four transfer workers,
// prunes what the manifest does not list, clears the quarantine attribute on
// the launch target and writes the installed-version marker. A pause ends it
// with a "paused" snapshot, not an error.
//
// One synchronisation at a time: a call waits until the running one has
// returned (and until a relocation or uninstall has finished), then runs. A
// pause while it waits ends it with the paused snapshot, downloading nothing.
// Blocks the calling thread, so it belongs on a task of the run time.
Result<InstallerProgressSnapshot> run_delta_sync(DeltaSyncRequest request);

} // namespace varnis
