#include "installer/sync_request.h"

#include <utility>

namespace varnis {

SyncRequest::SyncRequest(std::shared_ptr<InstallerState> installer)
    : installer_(std::move(installer)), pauses_seen_(installer_->request_syncing()) {}

SyncRequest::~SyncRequest() {
    if (installer_ && !begun_) {
        installer_->withdraw_request(pauses_seen_);
    }
}

std::optional<InstallDirLease> SyncRequest::acquire_lease() {
    return installer_->acquire_install_dir_lease(pauses_seen_);
}

bool SyncRequest::begin(bool repair) {
    begun_ = installer_->begin_syncing(pauses_seen_, repair);
    return begun_;
}

} // namespace varnis
