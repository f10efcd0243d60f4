/*
 * Tracks whether a synchronisation is running, requested, paused or verifying, and hands out the
 * single install-directory lease, all under one mutex. The pause count works as a generation:
 * request_syncing returns it, and withdraw_request, acquire_install_dir_lease and begin_syncing
 * take it back and give up or do nothing once a pause has happened since. A pause also clears the
 * pending request counts and wakes lease waiters so they can give up.
 */
#include "installer/installer_state.h"

#include <system_error>

namespace varnis {

namespace fs = std::filesystem;

InstallerState::InstallerState() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
        // When the working directory cannot be read, the default install directory becomes the
        // relative path ./installed-game.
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
        // Bumping the count makes every generation handed out earlier stale; the notify below
        // wakes lease waiters so they return nullopt.
        ++pauses_;
        requested_ = 0;
        requested_repairs_ = 0;
    }
    lease_released_.notify_all();
}

std::uint64_t InstallerState::request_syncing(bool repair) {
    std::lock_guard lock(lease_mutex_);
    ++requested_;
    if (repair) {
        ++requested_repairs_;
    }
    return pauses_;
}

void InstallerState::end_requested_locked(bool repair) {
    // Guarded at zero so a request ended after a pause has reset the counts never wraps the
    // unsigned counters.
    if (requested_ > 0) {
        --requested_;
    }
    if (repair && requested_repairs_ > 0) {
        --requested_repairs_;
    }
}

void InstallerState::withdraw_request(std::uint64_t pauses_seen, bool repair) {
    std::lock_guard lock(lease_mutex_);
    // A pause since has withdrawn every request already.
    if (pauses_ == pauses_seen) {
        end_requested_locked(repair);
    }
}

InstallerState::Activity InstallerState::activity() const {
    std::lock_guard lock(lease_mutex_);
    const bool running = syncing.load();
    // Waiting, a repair is already its own scan's business: until it begins
    // it shows as what it will be, when nothing but repairs wait.
    const bool repairs_only = requested_ > 0 && requested_repairs_ == requested_;
    return {.syncing = running || requested_ > 0,
            .paused = paused.load(),
            .verifying = running ? verifying.load() : repairs_only};
}

InstallerState::Activity InstallerState::running_activity() const {
    std::lock_guard lock(lease_mutex_);
    return {.syncing = syncing.load(), .paused = paused.load(), .verifying = verifying.load()};
}

void InstallerState::finish_verifying() {
    std::lock_guard lock(lease_mutex_);
    verifying.store(false);
}

void InstallerState::end_syncing() {
    std::lock_guard lock(lease_mutex_);
    syncing.store(false);
    verifying.store(false);
}

std::optional<InstallDirLease>
InstallerState::acquire_install_dir_lease(std::uint64_t pauses_seen) {
    std::unique_lock lock(lease_mutex_);
    ++waiting_;
    // Wakes on a release or a pause, and the pause is checked first, so a stale waiter never takes
    // a free lease.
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
    end_requested_locked(repair);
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
