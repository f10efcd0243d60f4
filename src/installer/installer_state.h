#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "installer/idle_scan.h"
#include "installer/relaxed_atomic.h"

namespace varnis {

class InstallerState;

// The right to change the game's files in the install directory. One holder
// at a time: a synchronisation holds it from start to return, a relocation or
// uninstall while it moves or deletes files.
class InstallDirLease {
public:
    InstallDirLease(InstallDirLease&& other) noexcept : owner_(other.owner_) {
        other.owner_ = nullptr;
    }
    InstallDirLease(const InstallDirLease&) = delete;
    InstallDirLease& operator=(const InstallDirLease&) = delete;
    InstallDirLease& operator=(InstallDirLease&& other) noexcept {
        if (this != &other) {
            release();
            owner_ = other.owner_;
            other.owner_ = nullptr;
        }
        return *this;
    }
    ~InstallDirLease() { release(); }

private:
    friend class InstallerState;
    explicit InstallDirLease(InstallerState* owner) : owner_(owner) {}
    void release();
    InstallerState* owner_;
};

// The installer's live state, one per process, shared by reference count with
// every synchronisation, download worker and game watch thread. The text and
// path fields sit behind their own mutexes; flags and counters are atomics
// read and written without locks.
class InstallerState {
public:
    // The defaults: "installed-game" under the working directory (or under "."
    // when the working directory cannot be read), everything else zero or off.
    InstallerState();

    Guarded<std::filesystem::path> install_dir;
    // Bytes of the current manifest present: complete matching files plus the
    // usable part of partial downloads.
    RelaxedAtomic<std::uint64_t> downloaded_bytes;
    RelaxedAtomic<std::uint64_t> total_bytes;
    RelaxedAtomic<std::uint64_t> speed_bps;
    // KiB/s; 0 means no limit. Read anew for every received chunk.
    RelaxedAtomic<std::uint64_t> speed_limit_kbps;
    Guarded<std::optional<std::string>> current_file;
    Guarded<std::optional<std::string>> error_message;
    Guarded<std::optional<std::int32_t>> last_exit_code;
    RelaxedAtomic<bool> syncing;
    RelaxedAtomic<bool> paused;
    RelaxedAtomic<bool> verifying;
    // Not relaxed: a launch tests and sets it in one compare-exchange, and the
    // watch thread's clearing publishes the exit code and prompt stored first.
    std::atomic<bool> game_running{false};
    RelaxedAtomic<bool> crash_prompt;
    // What the last idle snapshot saw of the install directory; the snapshot
    // only reads the state, so this memory of it is mutable.
    mutable IdleScanner idle_scanner;

    // The user's pause: sets `paused`, clears `syncing` (the running
    // synchronisation stops at its next chunk) and ends every synchronisation
    // still waiting for the lease.
    void pause();

    struct Activity {
        bool syncing = false;
        bool paused = false;
        bool verifying = false;
    };
    // `syncing` (or a requested synchronisation), `paused` and `verifying`
    // as one: a pause, an arrival, a start or the end of a repair's scan
    // never shows half done. A repair that has arrived and not yet begun
    // reads as verifying already.
    Activity activity() const;
    // The same without the requested synchronisations.
    Activity running_activity() const;

    // The running synchronisation's scan is over and its downloads begin.
    void finish_verifying();
    // The running synchronisation stops syncing (and verifying), in one step.
    void end_syncing();

    // The lease, or nullopt at once when someone holds it.
    std::optional<InstallDirLease> try_acquire_install_dir_lease();
    // Synchronisations waiting for the lease now.
    std::size_t waiting_for_install_dir_lease() const;

private:
    friend class InstallDirLease;
    // The steps of a synchronisation's life, which only its SyncRequest takes,
    // in this order.
    friend class SyncRequest;
    void release_install_dir_lease();

    // A synchronisation's arrival: from now until it begins (or a pause ends
    // it) the state reads as syncing, so a resume waiting for the paused
    // synchronisation to wind down is not shown as paused. Returns the pauses
    // so far, which the lease and `begin_syncing` compare against.
    std::uint64_t request_syncing(bool repair);
    // A requested synchronisation that returns before it began.
    void withdraw_request(std::uint64_t pauses_seen, bool repair);
    // Waits until no one else holds the lease. `syncing` cannot tell this:
    // a pause clears it while the paused synchronisation is still ending.
    // nullopt when a pause came after `pauses_seen` was read: the waiting
    // synchronisation is paused too and must download nothing.
    std::optional<InstallDirLease> acquire_install_dir_lease(std::uint64_t pauses_seen);
    // Clears `paused`, sets `syncing` and `verifying` = repair, unless a pause
    // came after `pauses_seen` was read. One step with `pause`, so a pause
    // pressed while a synchronisation starts is never lost. Ends the request.
    bool begin_syncing(std::uint64_t pauses_seen, bool repair);
    void end_requested_locked(bool repair);

    mutable std::mutex lease_mutex_;
    std::condition_variable lease_released_;
    bool lease_held_ = false;
    std::uint64_t pauses_ = 0;
    std::size_t waiting_ = 0;
    // Arrived since the last pause and not yet begun, and of them repairs.
    std::size_t requested_ = 0;
    std::size_t requested_repairs_ = 0;
};

} // namespace varnis
