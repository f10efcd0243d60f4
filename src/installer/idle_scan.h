#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "installer/launch_state.h"
#include "manifest/game_manifest.h"

namespace varnis {

namespace platform {
class DirectoryWatcher;
}

// What an idle snapshot finds in the install directory.
struct IdleScan {
    std::optional<std::string> installed_version;
    // Ready, Update or Install.
    LaunchState state = LaunchState::Install;
    std::uint64_t present_bytes = 0;
    std::uint64_t total_bytes = 0;
};

using DirectoryWatcherFactory =
    std::function<std::unique_ptr<platform::DirectoryWatcher>(const std::filesystem::path&)>;

// Compares the install directory with a manifest for the idle snapshot. It
// remembers what each file looked like last time and, while a directory
// watcher vouches that nothing else changed, looks again only at the files
// the watcher names: an unchanged game costs no file access at all. Anything
// the watcher cannot account for, another directory or manifest, or a change
// to the digest cache made outside a check means a full look. The result is
// always the full look's.
class IdleScanner {
public:
    // Watches with the system's file events.
    IdleScanner();
    explicit IdleScanner(DirectoryWatcherFactory factory);
    ~IdleScanner();
    IdleScanner(const IdleScanner&) = delete;
    IdleScanner& operator=(const IdleScanner&) = delete;

    // The marker and every entry of `manifest` in `install_dir`. Safe from
    // any thread; callers that overlap each take a look of their own.
    IdleScan scan(const std::filesystem::path& install_dir, const GameManifest& manifest);

    // Full looks taken so far.
    std::uint64_t full_scans() const { return full_scans_.load(std::memory_order_relaxed); }

private:
    struct Memo;

    std::unique_ptr<Memo> full_look(const std::filesystem::path& install_dir,
                                    const GameManifest& manifest);

    DirectoryWatcherFactory factory_;
    std::mutex mutex_;
    std::unique_ptr<Memo> memo_; // taken out while a look uses it
    std::atomic<std::uint64_t> full_scans_{0};
};

} // namespace varnis
