#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/launch_state.h"
#include "manifest/game_manifest.h"

namespace varnis {

namespace platform {
class DirectoryWatcher;
}

// What an idle snapshot finds in the install directory.
struct IdleScan {
    std::optional<std::string> installed_version;
    // Ready, Update or Install; Verifying while a look runs on in the
    // background, with the bytes it has found matching so far.
    LaunchState state = LaunchState::Install;
    std::uint64_t present_bytes = 0;
    std::uint64_t total_bytes = 0;
};

// How much of a look the calling thread may do itself.
enum class ScanWait {
    // The window's thread: a look at a few hundred files with a few MiB to
    // hash at most; anything larger runs in the background, and the scan
    // answers at once with what is known.
    Bounded,
    // A worker that may block: the whole look, whatever it costs.
    Whole,
};

using DirectoryWatcherFactory =
    std::function<std::unique_ptr<platform::DirectoryWatcher>(const std::filesystem::path&)>;

// Compares the install directory with a manifest for the idle snapshot. It
// remembers what each file looked like last time and, while a directory
// watcher vouches that nothing else changed, looks again only at the files
// the watcher names: an unchanged game costs no file access at all. Anything
// the watcher cannot account for, another directory or manifest, or a change
// to the digest cache made outside a check means a full look. The result is
// always the full look's. Full looks read the digest record first and hash
// up to four files at once.
class IdleScanner {
public:
    // Watches with the system's file events.
    IdleScanner();
    explicit IdleScanner(DirectoryWatcherFactory factory);
    // Stops a background look and waits for it.
    ~IdleScanner();
    IdleScanner(const IdleScanner&) = delete;
    IdleScanner& operator=(const IdleScanner&) = delete;

    // The marker and every entry of `manifest` in `install_dir`. Safe from
    // any thread.
    IdleScan scan(const std::filesystem::path& install_dir, const GameManifest& manifest,
                  ScanWait wait = ScanWait::Whole);
    IdleScan scan(const std::filesystem::path& install_dir, const SharedManifest& manifest,
                  ScanWait wait);

    // Full looks begun so far.
    std::uint64_t full_scans() const { return full_scans_.load(std::memory_order_relaxed); }
    // Whether a look, or the write of what one learnt, runs in the
    // background now.
    bool looking_in_background() const;
    // Waits until nothing runs in the background.
    void wait_for_background() const;

    // While one is held, no look runs in the background (one that runs is
    // stopped and waited for first): for whoever changes the game's files.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

    private:
        friend class IdleScanner;
        explicit Hold(IdleScanner* owner) : owner_(owner) {}
        IdleScanner* owner_;
    };
    Hold hold();

    // What a look found, and a look running in the background.
    struct Memo;
    struct Job;

private:
    static std::unique_ptr<Memo> look_at_everything(const DirectoryWatcherFactory& factory,
                                                    const std::filesystem::path& install_dir,
                                                    const SharedManifest& manifest,
                                                    std::size_t workers, Job* job);

    // What one scan does, decided under the lock from the last look and what
    // the watcher says, before any file is touched.
    struct Plan {
        enum class Step {
            Report,   // nothing changed since the last look: its result stands
            HandOver, // too much for the caller: a look begins in the background
                      // and the scan answers with what is known meanwhile
            Look,     // a look on the calling thread
        };
        Step step = Step::Look;
        // Every file, or `entries` only (and the marker when `marker`).
        bool everything = true;
        std::vector<std::size_t> entries;
        bool marker = false;
        // Whether the look is handed over after all when it would hash more
        // than the window's thread may.
        bool bounded = false;
        std::size_t workers = 1;
        // What the look learnt goes to the digest record on this thread, or,
        // when the record is behind, on a worker: the window's thread never
        // waits on the disk.
        enum class Record { Write, WriteOnWorker };
        Record record = Record::WriteOnWorker;
    };

    // One scan, step by step: wait for a look on another thread (false when
    // the caller must not), decide the plan, check that the caller can afford
    // it, carry it out, keep the digest record.
    bool take_turn_locked(std::unique_lock<std::mutex>& lock, ScanWait wait);
    Plan plan_locked(const std::filesystem::path& install_dir, const SharedManifest& manifest,
                     ScanWait wait);
    // What the watcher says changed since the last look, if it can say.
    Plan changes_locked(const std::filesystem::path& install_dir, const SharedManifest& manifest);
    static bool fits_budget(const Plan& plan, const std::filesystem::path& install_dir,
                            const std::vector<ManifestFileEntry>& files);
    std::unique_ptr<Memo> carry_out(const Plan& plan, const std::filesystem::path& install_dir,
                                    const SharedManifest& manifest, std::unique_ptr<Memo> memo);
    IdleScan hand_over_locked(const std::filesystem::path& install_dir,
                              const SharedManifest& manifest);
    void keep_record(const Plan& plan, const std::filesystem::path& install_dir,
                     const SharedManifest& manifest);

    bool same_subject_locked(const std::filesystem::path& install_dir,
                             const SharedManifest& manifest) const;
    void adopt_finished_job_locked();
    void start_job_locked(const std::filesystem::path& install_dir, const SharedManifest& manifest);
    // Writes the digest record on a worker, for a look made on a thread that
    // must not wait on the disk.
    void start_save_locked(const std::filesystem::path& install_dir,
                           const SharedManifest& manifest);
    IdleScan known_locked(const std::filesystem::path& install_dir,
                          const SharedManifest& manifest) const;
    void stop_jobs_and_wait(std::unique_lock<std::mutex>& lock);
    void release_hold();

    DirectoryWatcherFactory factory_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<Memo> memo_;
    // A look on this thread or another one that has taken `memo_` out.
    bool busy_ = false;
    // The look running in the background for the current request, and every
    // one not yet ended (stopped ones wind down on their own).
    std::shared_ptr<Job> job_;
    std::vector<std::shared_ptr<Job>> jobs_;
    std::size_t holds_ = 0;
    std::atomic<std::uint64_t> full_scans_{0};
};

} // namespace varnis
