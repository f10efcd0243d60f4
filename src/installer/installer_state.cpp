#include "installer/installer_state.h"

#include <system_error>

namespace varnis {

namespace fs = std::filesystem;

InstallerState::InstallerState() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
        cwd = ".";
    }
    install_dir.replace(cwd / "installed-game");
}

void InstallDirLease::release() {
    if (owner_ != nullptr) {
        owner_->release_install_dir_lease();
        owner_ = nullptr;
    }
}

void InstallerState::pause() {
    {
        std::lock_guard lock(lease_mutex_);
        paused.store(true);
        syncing.store(false);
        ++pauses_;
        requested_ = 0;
    }
    lease_released_.notify_all();
}

std::uint64_t InstallerState::request_syncing() {
    std::lock_guard lock(lease_mutex_);
    ++requested_;
    return pauses_;
}

void InstallerState::withdraw_request(std::uint64_t pauses_seen) {
    std::lock_guard lock(lease_mutex_);
    // A pause since has withdrawn every request already.
    if (pauses_ == pauses_seen && requested_ > 0) {
        --requested_;
    }
}

InstallerState::Activity InstallerState::activity() const {
    std::lock_guard lock(lease_mutex_);
    return {.syncing = syncing.load() || requested_ > 0, .paused = paused.load()};
}

InstallerState::Activity InstallerState::running_activity() const {
    std::lock_guard lock(lease_mutex_);
    return {.syncing = syncing.load(), .paused = paused.load()};
}

std::optional<InstallDirLease>
InstallerState::acquire_install_dir_lease(std::uint64_t pauses_seen) {
    std::unique_lock lock(lease_mutex_);
    ++waiting_;
    lease_released_.wait(lock, [&] { return !lease_held_ || pauses_ != pauses_seen; });
    --waiting_;
    if (pauses_ != pauses_seen) {
        return std::nullopt;
    }
    lease_held_ = true;
    return InstallDirLease(this);
}

std::optional<InstallDirLease> InstallerState::try_acquire_install_dir_lease() {
    std::lock_guard lock(lease_mutex_);
    if (lease_held_) {
        return std::nullopt;
    }
    lease_held_ = true;
    return InstallDirLease(this);
}

bool InstallerState::begin_syncing(std::uint64_t pauses_seen, bool repair) {
    std::lock_guard lock(lease_mutex_);
    if (pauses_ != pauses_seen) {
        return false;
    }
    --requested_;
    syncing.store(true);
    verifying.store(repair);
    paused.store(false);
    return true;
}

std::size_t InstallerState::waiting_for_install_dir_lease() const {
    std::lock_guard lock(lease_mutex_);
    return waiting_;
}

void InstallerState::release_install_dir_lease() {
    {
        std::lock_guard lock(lease_mutex_);
        lease_held_ = false;
    }
    lease_released_.notify_all();
}

} // namespace varnis
