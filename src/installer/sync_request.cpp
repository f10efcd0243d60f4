/*
 * request_syncing registers the request and returns a pause count. The lease and begin calls hand
 * that count back, so a pause since the arrival can end the request.
 */
#include "installer/sync_request.h"

#include <utility>

namespace varnis {

SyncRequest::SyncRequest(std::shared_ptr<InstallerState> installer, bool repair)
    : installer_(std::move(installer)), repair_(repair),
      pauses_seen_(installer_->request_syncing(repair)) {}

SyncRequest::~SyncRequest() {
    // A moved-from request has a null installer_, and a begun one already counts as syncing, so
    // neither withdraws.
    if (installer_ && !begun_) {
        installer_->withdraw_request(pauses_seen_, repair_);
    }
}

std::optional<InstallDirLease> SyncRequest::acquire_lease() {
    return installer_->acquire_install_dir_lease(pauses_seen_);
}

bool SyncRequest::begin() {
    begun_ = installer_->begin_syncing(pauses_seen_, repair_);
    return begun_;
}

} // namespace varnis
