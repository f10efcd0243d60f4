#include "installer/idle_scan.h"

#include <algorithm>
#include <vector>

#include "core/ascii_case.h"
#include "core/task_runtime.h"
#include "installer/digest_cache.h"
#include "installer/entry_look.h"
#include "installer/file_digest.h"
#include "installer/installed_version.h"
#include "installer/scan_budget.h"
#include "installer/single_link_check.h"
#include "installer/watch_key_index.h"
#include "platform/directory_watcher.h"

namespace varnis {

namespace fs = std::filesystem;

struct IdleScanner::Memo {
    fs::path install_dir;
    SharedManifest manifest;
    std::uint64_t digest_generation = 0;
    std::unique_ptr<platform::DirectoryWatcher> watcher;
    std::optional<std::string> installed_version;
    std::vector<EntryLook> looks;
    // Finds the entries a reported change concerns; those it cannot find
    // are looked at every time.
    WatchKeyIndex index;
    IdleScan result;
};

// One full look on a worker of the run time. Its fields other than the
// atomics are written before `finished` and read after it.
struct IdleScanner::Job {
    fs::path install_dir;
    SharedManifest manifest;
    // Summed once: a snapshot asks for it every few milliseconds while the
    // look runs, and a large game's entries are far apart in memory.
    std::uint64_t total_bytes = 0;
    std::atomic<bool> stop{false};
    // Bytes found matching (or usable in partial files) so far.
    std::atomic<std::uint64_t> present{0};
    std::atomic<bool> marker_read{false};
    std::optional<std::string> installed_version;
    std::unique_ptr<Memo> memo; // none when stopped
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;

    bool stopped() const { return stop.load(std::memory_order_relaxed); }
    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        ended.notify_all();
    }
    bool has_finished() {
        std::lock_guard lock(mutex);
        return finished;
    }
    void wait() {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return finished; });
    }
};

namespace {

constexpr std::size_t kHashWorkers = 4;

std::optional<std::string> marker_version(const fs::path& install_dir) {
    auto marker = read_installed_version(install_dir);
    return marker ? std::optional(std::move(marker->version)) : std::nullopt;
}

bool same_files(const SharedManifest& a, const SharedManifest& b) {
    return a == b || (a && b && a->files == b->files);
}

// Work begun on a worker of the run time that the caller waits for before
// going on, and at the latest when this goes away.
class RecordReading {
public:
    // Nothing begins without `work`, or when no thread is to be had.
    explicit RecordReading(const std::function<void()>& work) {
        if (!work) {
            return;
        }
        try {
            handle_ = TaskRuntime::shared().spawn(work);
        } catch (const std::exception&) {
            handle_.reset();
        }
    }
    ~RecordReading() { (void)finish(); }
    RecordReading(const RecordReading&) = delete;
    RecordReading& operator=(const RecordReading&) = delete;

    // Waits for the work; false when it never began (or failed), so that
    // the caller does it itself.
    bool finish() {
        if (!handle_ || !handle_->valid()) {
            return false;
        }
        try {
            handle_->join();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    std::optional<JoinHandle<void>> handle_;
};

} // namespace

std::unique_ptr<IdleScanner::Memo>
IdleScanner::look_at_everything(const DirectoryWatcherFactory& factory, const fs::path& install_dir,
                                const SharedManifest& manifest, std::size_t workers, Job* job) {
    auto memo = std::make_unique<Memo>();
    memo->install_dir = install_dir;
    memo->manifest = manifest;
    memo->digest_generation = digest_cache_generation();
    const auto& files = manifest->files;
    // The digest record is read while the files' metadata is, on a thread of
    // its own: only the verdicts need it. The index of the files' names needs
    // neither and is made there too.
    const auto read_record = [&install_dir, &files, &memo = *memo] {
        load_recorded_digests(install_dir, files);
        memo.index = WatchKeyIndex(files);
    };
    RecordReading record(workers > 1 ? read_record : std::function<void()>());
    // Watching starts before the look, so a change made during it is seen
    // next time.
    memo->watcher = factory(install_dir);
    memo->installed_version = marker_version(install_dir);
    if (job != nullptr) {
        job->installed_version = memo->installed_version;
        job->marker_read.store(true, std::memory_order_release);
    }
    const StopCheck stop = [job] { return job != nullptr && job->stopped(); };
    SingleLinkCheck links(install_dir);
    links.look_at(install_dir / kInstalledVersionFileName);
    const bool looked =
        look_at_entries(install_dir, files, workers, stop, job != nullptr ? &job->present : nullptr,
                        memo->looks, &links, [&] {
                            if (!record.finish()) {
                                read_record();
                            }
                        });
    if (!looked) {
        return nullptr;
    }
    if (!links.holds()) {
        // Some file changes unseen: every scan looks at everything.
        memo->watcher.reset();
    }
    memo->result = summarise_looks(files, memo->looks, memo->installed_version);
    return memo;
}

// Each look reads every file's metadata anyway, and checks its links there
// (SingleLinkCheck), so the watcher need not read it again.
IdleScanner::IdleScanner()
    : IdleScanner([](const fs::path& root) {
          return platform::watch_directory_tree(root, platform::FileNames::CheckedByUser);
      }) {}

IdleScanner::IdleScanner(DirectoryWatcherFactory factory) : factory_(std::move(factory)) {}

IdleScanner::~IdleScanner() {
    std::unique_lock lock(mutex_);
    stop_jobs_and_wait(lock);
}

IdleScanner::Hold::~Hold() {
    if (owner_ != nullptr) {
        owner_->release_hold();
    }
}

IdleScanner::Hold IdleScanner::hold() {
    std::unique_lock lock(mutex_);
    ++holds_;
    stop_jobs_and_wait(lock);
    return Hold(this);
}

void IdleScanner::release_hold() {
    std::lock_guard lock(mutex_);
    --holds_;
}

bool IdleScanner::looking_in_background() const {
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs_) {
        if (!job->has_finished()) {
            return true;
        }
    }
    return false;
}

void IdleScanner::wait_for_background() const {
    std::vector<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs = jobs_;
    }
    for (const auto& job : jobs) {
        job->wait();
    }
}

void IdleScanner::stop_jobs_and_wait(std::unique_lock<std::mutex>& lock) {
    std::vector<std::shared_ptr<Job>> jobs = jobs_;
    for (const auto& job : jobs) {
        job->stop.store(true);
    }
    job_.reset();
    lock.unlock();
    for (const auto& job : jobs) {
        job->wait();
    }
    lock.lock();
    std::erase_if(jobs_, [](const auto& job) { return job->has_finished(); });
}

bool IdleScanner::same_subject_locked(const fs::path& install_dir,
                                      const SharedManifest& manifest) const {
    return memo_ && memo_->install_dir == install_dir && same_files(memo_->manifest, manifest);
}

void IdleScanner::adopt_finished_job_locked() {
    std::erase_if(jobs_, [](const auto& job) { return job != nullptr && job->has_finished(); });
    if (job_ && job_->has_finished()) {
        if (job_->memo && !busy_) {
            memo_ = std::move(job_->memo);
        }
        job_.reset();
    }
}

void IdleScanner::start_job_locked(const fs::path& install_dir, const SharedManifest& manifest) {
    if (holds_ > 0) {
        return;
    }
    if (job_) {
        if (job_->install_dir == install_dir && same_files(job_->manifest, manifest)) {
            return;
        }
        job_->stop.store(true);
    }
    auto job = std::make_shared<Job>();
    job->install_dir = install_dir;
    job->manifest = manifest;
    job->total_bytes = total_size(*manifest);
    full_scans_.fetch_add(1, std::memory_order_relaxed);
    try {
        TaskRuntime::shared().spawn_detached([job, factory = factory_] {
            try {
                auto memo = look_at_everything(factory, job->install_dir, job->manifest,
                                               kHashWorkers, job.get());
                if (memo) {
                    save_recorded_digests(job->install_dir, job->manifest->files);
                }
                job->memo = std::move(memo);
            } catch (const std::exception&) {
                // Nothing learnt; the next snapshot asks again.
            }
            job->finish();
        });
    } catch (const std::exception&) {
        // No thread to be had: the snapshot keeps saying what it knows.
        return;
    }
    job_ = job;
    jobs_.push_back(std::move(job));
}

void IdleScanner::start_save_locked(const fs::path& install_dir, const SharedManifest& manifest) {
    if (holds_ > 0) {
        return;
    }
    for (const auto& job : jobs_) {
        if (!job->has_finished()) {
            // It writes the record when it ends, or a later look asks again.
            return;
        }
    }
    auto job = std::make_shared<Job>();
    job->install_dir = install_dir;
    job->manifest = manifest;
    try {
        TaskRuntime::shared().spawn_detached([job] {
            try {
                save_recorded_digests(job->install_dir, job->manifest->files);
            } catch (const std::exception&) {
                // Unwritten; the next look asks again.
            }
            job->finish();
        });
    } catch (const std::exception&) {
        return;
    }
    jobs_.push_back(std::move(job));
}

IdleScan IdleScanner::known_locked(const fs::path& install_dir,
                                   const SharedManifest& manifest) const {
    if (same_subject_locked(install_dir, manifest)) {
        // The last look of this game: its files may have changed since, and
        // a look that will tell is under way.
        return memo_->result;
    }
    IdleScan scan;
    scan.state = LaunchState::Verifying;
    if (job_ && job_->install_dir == install_dir && same_files(job_->manifest, manifest)) {
        scan.total_bytes = job_->total_bytes;
        scan.present_bytes = job_->present.load(std::memory_order_relaxed);
        if (job_->marker_read.load(std::memory_order_acquire)) {
            scan.installed_version = job_->installed_version;
        }
    } else {
        scan.total_bytes = total_size(*manifest);
    }
    return scan;
}

IdleScan IdleScanner::scan(const fs::path& install_dir, const GameManifest& manifest,
                           ScanWait wait) {
    SharedManifest shared;
    {
        std::lock_guard lock(mutex_);
        if (memo_ && memo_->manifest && memo_->manifest->files == manifest.files) {
            shared = memo_->manifest;
        }
    }
    if (!shared) {
        shared = std::make_shared<const GameManifest>(manifest);
    }
    return scan(install_dir, shared, wait);
}

IdleScan IdleScanner::scan(const fs::path& install_dir, const SharedManifest& manifest,
                           ScanWait wait) {
    std::unique_lock lock(mutex_);
    if (!take_turn_locked(lock, wait)) {
        return known_locked(install_dir, manifest);
    }
    const Plan plan = plan_locked(install_dir, manifest, wait);
    switch (plan.step) {
    case Plan::Step::Report:
        return memo_->result;
    case Plan::Step::HandOver:
        return hand_over_locked(install_dir, manifest);
    case Plan::Step::Look:
        break;
    }
    busy_ = true;
    std::unique_ptr<Memo> memo = std::move(memo_);
    lock.unlock();
    const bool affordable = fits_budget(plan, install_dir, manifest->files);
    if (affordable) {
        memo = carry_out(plan, install_dir, manifest, std::move(memo));
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();
    memo_ = std::move(memo);
    if (!affordable) {
        return hand_over_locked(install_dir, manifest);
    }
    IdleScan result = memo_->result;
    lock.unlock();
    keep_record(plan, install_dir, manifest);
    return result;
}

bool IdleScanner::take_turn_locked(std::unique_lock<std::mutex>& lock, ScanWait wait) {
    for (;;) {
        adopt_finished_job_locked();
        if (!busy_) {
            return true;
        }
        if (wait == ScanWait::Bounded) {
            return false;
        }
        changed_.wait(lock);
    }
}

IdleScanner::Plan IdleScanner::plan_locked(const fs::path& install_dir,
                                           const SharedManifest& manifest, ScanWait wait) {
    Plan plan = changes_locked(install_dir, manifest);
    if (wait == ScanWait::Whole) {
        plan.workers = kHashWorkers;
        plan.record = Plan::Record::Write;
    } else {
        plan.bounded = true;
        const std::size_t looks = plan.everything ? manifest->files.size() : plan.entries.size();
        if (plan.step == Plan::Step::Look && looks > kBoundedLooks) {
            plan.step = Plan::Step::HandOver;
        }
    }
    return plan;
}

IdleScanner::Plan IdleScanner::changes_locked(const fs::path& install_dir,
                                              const SharedManifest& manifest) {
    if (!(same_subject_locked(install_dir, manifest) && memo_->watcher &&
          memo_->digest_generation == digest_cache_generation())) {
        return {};
    }
    // Ours from now on: a newer pointer to the same files.
    memo_->manifest = manifest;
    const auto changes = memo_->watcher->take_changes();
    if (!changes.complete) {
        return {};
    }
    Plan plan;
    plan.everything = false;
    plan.entries = memo_->index.unnamed();
    for (const auto& path : changes.paths) {
        plan.marker = plan.marker || equals_ignoring_ascii_case(path, kInstalledVersionFileName);
        memo_->index.add_entries_for(path, manifest->files, plan.entries);
    }
    std::sort(plan.entries.begin(), plan.entries.end());
    plan.entries.erase(std::unique(plan.entries.begin(), plan.entries.end()), plan.entries.end());
    if (plan.entries.empty() && !plan.marker) {
        plan.step = Plan::Step::Report;
    }
    return plan;
}

bool IdleScanner::fits_budget(const Plan& plan, const fs::path& install_dir,
                              const std::vector<ManifestFileEntry>& files) {
    if (!plan.bounded) {
        return true;
    }
    return plan.everything ? full_look_fits_budget(install_dir, files)
                           : entries_fit_hash_budget(install_dir, files, plan.entries);
}

std::unique_ptr<IdleScanner::Memo> IdleScanner::carry_out(const Plan& plan,
                                                          const fs::path& install_dir,
                                                          const SharedManifest& manifest,
                                                          std::unique_ptr<Memo> memo) {
    if (plan.everything) {
        full_scans_.fetch_add(1, std::memory_order_relaxed);
        return look_at_everything(factory_, install_dir, manifest, plan.workers, nullptr);
    }
    SingleLinkCheck links(install_dir);
    if (plan.marker) {
        memo->installed_version = marker_version(install_dir);
        links.look_at(install_dir / kInstalledVersionFileName);
    }
    const auto& files = manifest->files;
    for (const std::size_t i : plan.entries) {
        memo->looks[i] = look_at_entry(install_dir, files[i], {}, &links);
    }
    if (!links.holds()) {
        memo->watcher.reset();
    }
    memo->result = summarise_looks(files, memo->looks, memo->installed_version);
    return memo;
}

IdleScan IdleScanner::hand_over_locked(const fs::path& install_dir,
                                       const SharedManifest& manifest) {
    // The last look stands meanwhile, but the changes taken since are in no
    // look, so it is never current again.
    if (memo_) {
        memo_->watcher.reset();
    }
    start_job_locked(install_dir, manifest);
    return known_locked(install_dir, manifest);
}

void IdleScanner::keep_record(const Plan& plan, const fs::path& install_dir,
                              const SharedManifest& manifest) {
    if (plan.record == Plan::Record::Write) {
        save_recorded_digests(install_dir, manifest->files);
    } else if (recorded_digests_outdated(install_dir)) {
        // The window's thread never waits on the disk: the record goes out
        // on a worker, so that the next start need not hash again.
        std::lock_guard lock(mutex_);
        start_save_locked(install_dir, manifest);
    }
}

} // namespace varnis
