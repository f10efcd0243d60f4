#include "installer/idle_scan.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/ascii_case.h"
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

EntryLook look_at(const fs::path& install_dir, const ManifestFileEntry& entry) {
    EntryLook look;
    look.check = check_entry(install_dir, entry);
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

} // namespace

struct IdleScanner::Memo {
    fs::path install_dir;
    std::vector<ManifestFileEntry> files;
    std::uint64_t digest_generation = 0;
    std::unique_ptr<platform::DirectoryWatcher> watcher;
    std::optional<std::string> installed_version;
    std::vector<EntryLook> looks;
    // An entry under its own name and under its partial file's.
    std::unordered_map<std::string, std::vector<std::size_t>> by_name;
    // Entries looked at every time.
    std::vector<std::size_t> unnamed;
};

IdleScanner::IdleScanner() : IdleScanner(platform::watch_directory_tree) {}

IdleScanner::IdleScanner(DirectoryWatcherFactory factory) : factory_(std::move(factory)) {}

IdleScanner::~IdleScanner() = default;

std::unique_ptr<IdleScanner::Memo> IdleScanner::full_look(const fs::path& install_dir,
                                                          const GameManifest& manifest) {
    full_scans_.fetch_add(1, std::memory_order_relaxed);
    auto memo = std::make_unique<Memo>();
    memo->install_dir = install_dir;
    memo->files = manifest.files;
    memo->digest_generation = digest_cache_generation();
    // Watching starts before the look, so a change made during it is seen
    // next time.
    memo->watcher = factory_(install_dir);
    if (auto marker = read_installed_version(install_dir)) {
        memo->installed_version = std::move(marker->version);
    }
    memo->looks.reserve(manifest.files.size());
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFileEntry& entry = manifest.files[i];
        memo->looks.push_back(look_at(install_dir, entry));
        const auto key = watch_key(entry.path);
        if (!key) {
            memo->unnamed.push_back(i);
            continue;
        }
        memo->by_name[*key].push_back(i);
        memo->by_name[*key + ".part"].push_back(i);
    }
    return memo;
}

IdleScan IdleScanner::scan(const fs::path& install_dir, const GameManifest& manifest) {
    std::unique_ptr<Memo> memo;
    {
        std::lock_guard lock(mutex_);
        memo = std::move(memo_);
    }
    bool current = memo && memo->watcher && memo->install_dir == install_dir &&
                   memo->digest_generation == digest_cache_generation() &&
                   memo->files == manifest.files;
    if (current) {
        auto changes = memo->watcher->take_changes();
        current = changes.complete;
        if (current) {
            std::vector<std::size_t> again = memo->unnamed;
            for (const auto& path : changes.paths) {
                const std::string key = folded(path);
                if (key == kInstalledVersionFileName) {
                    auto marker = read_installed_version(install_dir);
                    memo->installed_version =
                        marker ? std::optional(std::move(marker->version)) : std::nullopt;
                }
                if (const auto it = memo->by_name.find(key); it != memo->by_name.end()) {
                    again.insert(again.end(), it->second.begin(), it->second.end());
                }
            }
            std::sort(again.begin(), again.end());
            again.erase(std::unique(again.begin(), again.end()), again.end());
            for (const std::size_t i : again) {
                memo->looks[i] = look_at(install_dir, manifest.files[i]);
            }
        }
    }
    if (!current) {
        memo = full_look(install_dir, manifest);
    }

    IdleScan scan;
    scan.installed_version = memo->installed_version;
    bool all_match = !manifest.files.empty();
    bool something_present = false;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFileEntry& entry = manifest.files[i];
        const EntryLook& look = memo->looks[i];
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

    std::lock_guard lock(mutex_);
    memo_ = std::move(memo);
    return scan;
}

} // namespace varnis
