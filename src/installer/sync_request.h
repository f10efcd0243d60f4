#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "installer/installer_state.h"

namespace varnis {

// A synchronisation counts as running from its arrival until it begins; one
// that ends (or throws) before that withdraws, so the state never stays
// syncing after it. Made where the request arrives, before it waits for a
// thread, so a snapshot taken right after the request already shows it.
class SyncRequest {
public:
    SyncRequest(std::shared_ptr<InstallerState> installer, bool repair);
    // The moved-from request is empty and withdraws nothing.
    SyncRequest(SyncRequest&&) noexcept = default;
    SyncRequest(const SyncRequest&) = delete;
    SyncRequest& operator=(const SyncRequest&) = delete;
    SyncRequest& operator=(SyncRequest&&) = delete;
    ~SyncRequest();

    // Waits for the install directory; none when a pause since the arrival
    // has ended this request.
    std::optional<InstallDirLease> acquire_lease();
    // False when a pause since the arrival has ended this request.
    bool begin();

private:
    std::shared_ptr<InstallerState> installer_;
    bool repair_;
    std::uint64_t pauses_seen_;
    bool begun_ = false;
};

} // namespace varnis
