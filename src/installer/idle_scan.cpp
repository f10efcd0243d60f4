#include "installer/idle_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/ascii_case.h"
#include "core/saturating.h"
#include "core/task_runtime.h"
#include "installer/file_digest.h"
#include "installer/installed_version.h"
#include "installer/partial_file.h"
#include "platform/directory_watcher.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

struct EntryLook {
    EntryCheck check = EntryCheck::Absent;
    std::optional<std::uint64_t> partial_length; // only when the file does not match
};

// Looks at most this many files, hashing at most this many bytes, on the
// window's thread; a record larger than this is read in the background.
constexpr std::size_t kBoundedLooks = 256;
constexpr std::uint64_t kBoundedHashBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kBoundedRecordBytes = 256 * 1024;
constexpr std::size_t kHashWorkers = 4;

EntryLook look_at(const fs::path& install_dir, const ManifestFileEntry& entry,
                  const StopCheck& stop = {}) {
    EntryLook look;
    look.check = check_entry(install_dir, entry, stop);
    if (look.check != EntryCheck::Match) {
        look.partial_length = partial_file_length(partial_file_path(install_dir, entry));
    }
    return look;
}

// The name under which a watcher reports `path`, letter case folded because
// the volume may ignore it. nullopt for a path that a watcher's names may not
// match byte for byte: absolute, with empty, "." or ".." parts, or with
// bytes beyond ASCII (which a volume may normalise).
std::optional<std::string> watch_key(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return std::nullopt;
    }
    std::string key;
    key.reserve(path.size());
    std::size_t part_start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string_view part = path.substr(part_start, i - part_start);
            if (part.empty() || part == "." || part == "..") {
                return std::nullopt;
            }
            part_start = i + 1;
        }
        if (i < path.size()) {
            if (static_cast<unsigned char>(path[i]) >= 0x80) {
                return std::nullopt;
            }
            key.push_back(ascii_lower(path[i]));
        }
    }
    return key;
}

std::string folded(std::string_view path) {
    std::string key(path);
    std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
    return key;
}

constexpr std::string_view kPartialSuffix = ".part";

struct NamedEntry {
    std::uint64_t key_hash = 0;
    std::size_t index = 0;
    bool operator<(const NamedEntry& other) const {
        return key_hash < other.key_hash || (key_hash == other.key_hash && index < other.index);
    }
};

std::uint64_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// Appends the entries whose watch key is `key` exactly.
void add_entries_named(const std::vector<NamedEntry>& by_name,
                       const std::vector<ManifestFileEntry>& files, std::string_view key,
                       std::vector<std::size_t>& out) {
    const std::uint64_t hash = key_hash(key);
    for (auto it = std::lower_bound(by_name.begin(), by_name.end(), NamedEntry{hash, 0});
         it != by_name.end() && it->key_hash == hash; ++it) {
        if (watch_key(files[it->index].path) == key) {
            out.push_back(it->index);
        }
    }
}

} // namespace

struct IdleScanner::Memo {
    fs::path install_dir;
    SharedManifest manifest;
    std::uint64_t digest_generation = 0;
    std::unique_ptr<platform::DirectoryWatcher> watcher;
    std::optional<std::string> installed_version;
    std::vector<EntryLook> looks;
    // Entries by the hash of their watch key, sorted: a few bytes per file
    // where a map of names would hold each path twice more. A reported name
    // finds the entry of that name and, for a partial file's name, the entry
    // it belongs to.
    std::vector<NamedEntry> by_name;
    // Entries looked at every time.
    std::vector<std::size_t> unnamed;
    IdleScan result;
};

// One full look on a worker of the run time. Its fields other than the
// atomics are written before `finished` and read after it.
struct IdleScanner::Job {
    fs::path install_dir;
    SharedManifest manifest;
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

IdleScan summarise(const std::vector<ManifestFileEntry>& files, const std::vector<EntryLook>& looks,
                   std::optional<std::string> installed_version) {
    IdleScan scan;
    scan.installed_version = std::move(installed_version);
    bool all_match = !files.empty();
    bool something_present = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ManifestFileEntry& entry = files[i];
        const EntryLook& look = looks[i];
        scan.total_bytes = saturating_add(scan.total_bytes, entry.size);
        if (look.check != EntryCheck::Absent) {
            something_present = true;
        }
        if (look.check == EntryCheck::Match) {
            scan.present_bytes = saturating_add(scan.present_bytes, entry.size);
            continue;
        }
        all_match = false;
        if (look.partial_length) {
            something_present = true;
            scan.present_bytes =
                saturating_add(scan.present_bytes, std::min(entry.size, *look.partial_length));
        }
    }
    if (all_match) {
        scan.state = LaunchState::Ready;
    } else if (scan.installed_version || something_present) {
        scan.state = LaunchState::Update;
    } else {
        scan.state = LaunchState::Install;
    }
    return scan;
}

std::optional<std::string> marker_version(const fs::path& install_dir) {
    auto marker = read_installed_version(install_dir);
    return marker ? std::optional(std::move(marker->version)) : std::nullopt;
}

// Whether the bounded look may read the record itself: it is read already,
// or small.
bool record_is_cheap(const fs::path& install_dir) {
    if (recorded_digests_loaded(install_dir)) {
        return true;
    }
    struct stat info {};
    const fs::path record = install_dir / kInstalledDigestsRecordName;
    return ::stat(record.c_str(), &info) != 0 ||
           static_cast<std::uint64_t>(info.st_size) <= kBoundedRecordBytes;
}

// Whether these entries can be looked at within the bounded budget.
bool within_hash_budget(const fs::path& install_dir, const std::vector<ManifestFileEntry>& files,
                        const std::vector<std::size_t>& indices) {
    std::uint64_t to_hash = 0;
    for (const std::size_t i : indices) {
        if (check_entry_metadata(install_dir, files[i]) == EntryCheck::NeedsHash) {
            to_hash = saturating_add(to_hash, files[i].size);
            if (to_hash > kBoundedHashBytes) {
                return false;
            }
        }
    }
    return true;
}

bool same_files(const SharedManifest& a, const SharedManifest& b) {
    return a == b || (a && b && a->files == b->files);
}

} // namespace

std::unique_ptr<IdleScanner::Memo>
IdleScanner::look_at_everything(const DirectoryWatcherFactory& factory, const fs::path& install_dir,
                                const SharedManifest& manifest, std::size_t workers, Job* job) {
    auto memo = std::make_unique<Memo>();
    memo->install_dir = install_dir;
    memo->manifest = manifest;
    memo->digest_generation = digest_cache_generation();
    // Watching starts before the look, so a change made during it is seen
    // next time.
    memo->watcher = factory(install_dir);
    load_recorded_digests(install_dir, manifest->files);
    memo->installed_version = marker_version(install_dir);
    if (job != nullptr) {
        job->installed_version = memo->installed_version;
        job->marker_read.store(true, std::memory_order_release);
    }
    const auto& files = manifest->files;
    memo->looks.resize(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> interrupted{false};
    const StopCheck stop = [job] { return job != nullptr && job->stopped(); };
    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= files.size() || interrupted.load(std::memory_order_relaxed)) {
                return;
            }
            EntryLook look = look_at(install_dir, files[i], stop);
            if (look.check == EntryCheck::Interrupted) {
                interrupted.store(true);
                return;
            }
            if (job != nullptr) {
                const std::uint64_t usable =
                    look.check == EntryCheck::Match
                        ? files[i].size
                        : std::min(files[i].size, look.partial_length.value_or(0));
                job->present.fetch_add(usable, std::memory_order_relaxed);
            }
            memo->looks[i] = look;
        }
    };
    run_workers(std::min(workers, std::max<std::size_t>(files.size(), 1)), worker);
    if (interrupted.load()) {
        return nullptr;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto key = watch_key(files[i].path);
        if (!key) {
            memo->unnamed.push_back(i);
            continue;
        }
        memo->by_name.push_back({key_hash(*key), i});
    }
    std::sort(memo->by_name.begin(), memo->by_name.end());
    memo->result = summarise(files, memo->looks, memo->installed_version);
    return memo;
}

IdleScanner::IdleScanner() : IdleScanner(platform::watch_directory_tree) {}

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
    scan.total_bytes = total_size(*manifest);
    if (job_ && job_->install_dir == install_dir && same_files(job_->manifest, manifest)) {
        scan.present_bytes = job_->present.load(std::memory_order_relaxed);
        if (job_->marker_read.load(std::memory_order_acquire)) {
            scan.installed_version = job_->installed_version;
        }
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
    for (;;) {
        adopt_finished_job_locked();
        if (!busy_) {
            break;
        }
        if (wait == ScanWait::Bounded) {
            return known_locked(install_dir, manifest);
        }
        changed_.wait(lock);
    }

    bool full = !(same_subject_locked(install_dir, manifest) && memo_->watcher &&
                  memo_->digest_generation == digest_cache_generation());
    std::vector<std::size_t> again;
    bool marker_changed = false;
    if (!full) {
        // Ours from now on: a newer pointer to the same files.
        memo_->manifest = manifest;
        auto changes = memo_->watcher->take_changes();
        full = !changes.complete;
        if (!full) {
            again = memo_->unnamed;
            for (const auto& path : changes.paths) {
                const std::string key = folded(path);
                if (key == kInstalledVersionFileName) {
                    marker_changed = true;
                }
                add_entries_named(memo_->by_name, manifest->files, key, again);
                if (const std::string_view name(key); name.ends_with(kPartialSuffix)) {
                    add_entries_named(memo_->by_name, manifest->files,
                                      name.substr(0, name.size() - kPartialSuffix.size()), again);
                }
            }
            std::sort(again.begin(), again.end());
            again.erase(std::unique(again.begin(), again.end()), again.end());
            if (again.empty() && !marker_changed) {
                return memo_->result;
            }
        }
    }
    const auto& files = manifest->files;
    if (wait == ScanWait::Bounded && (full ? files.size() : again.size()) > kBoundedLooks) {
        if (!full) {
            // The changes just taken are in no look yet.
            memo_->watcher.reset();
        }
        start_job_locked(install_dir, manifest);
        return known_locked(install_dir, manifest);
    }

    busy_ = true;
    std::unique_ptr<Memo> memo = std::move(memo_);
    lock.unlock();
    bool looked = false;
    bool bounded_enough = true;
    if (wait == ScanWait::Bounded) {
        if (full) {
            std::vector<std::size_t> all(files.size());
            for (std::size_t i = 0; i < all.size(); ++i) {
                all[i] = i;
            }
            bounded_enough = record_is_cheap(install_dir);
            if (bounded_enough) {
                load_recorded_digests(install_dir, manifest->files);
                bounded_enough = within_hash_budget(install_dir, files, all);
            }
        } else {
            bounded_enough = within_hash_budget(install_dir, files, again);
        }
    }
    if (bounded_enough) {
        if (full) {
            full_scans_.fetch_add(1, std::memory_order_relaxed);
            memo = look_at_everything(factory_, install_dir, manifest,
                                      wait == ScanWait::Whole ? kHashWorkers : 1, nullptr);
        } else {
            if (marker_changed) {
                memo->installed_version = marker_version(install_dir);
            }
            for (const std::size_t i : again) {
                memo->looks[i] = look_at(install_dir, files[i]);
            }
            memo->result = summarise(files, memo->looks, memo->installed_version);
        }
        looked = true;
    }

    lock.lock();
    busy_ = false;
    changed_.notify_all();
    if (!looked) {
        // Too much for this thread: the last look stands meanwhile, but the
        // changes it has taken are not in it, so it is never current again.
        if (memo) {
            memo->watcher.reset();
        }
        memo_ = std::move(memo);
        start_job_locked(install_dir, manifest);
        return known_locked(install_dir, manifest);
    }
    memo_ = std::move(memo);
    IdleScan result = memo_->result;
    lock.unlock();
    if (wait == ScanWait::Whole) {
        save_recorded_digests(install_dir, files);
    } else if (recorded_digests_outdated(install_dir)) {
        // The window's thread never waits on the disk: the record goes out
        // on a worker, so that the next start need not hash again.
        lock.lock();
        start_save_locked(install_dir, manifest);
    }
    return result;
}

} // namespace varnis
