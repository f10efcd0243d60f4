/*
 * After files moved from one install directory to another, splits the installed-file list and the
 * digest record between the two directories. A path in `moved` goes to the new directory's records
 * and the rest stay with the old one; an old record left empty is deleted. The recorded digests of
 * both directories are forgotten once the records are rewritten.
 */
#include "installer/relocated_records.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/beneath_dir.h"
#include "installer/digest_cache.h"
#include "installer/digest_record.h"
#include "installer/installed_files.h"
#include "settings/relocation_record.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// Sorted once for binary search; the views point into `moved`, which must outlive this object.
class MovedPaths {
public:
    explicit MovedPaths(const std::vector<std::string>& moved)
        : sorted_(moved.begin(), moved.end()) {
        std::ranges::sort(sorted_);
    }
    bool contains(std::string_view path) const { return std::ranges::binary_search(sorted_, path); }

private:
    std::vector<std::string_view> sorted_;
};

void drop_record(const fs::path& dir, std::string_view name) {
    // Ignored: a record left over names files that are gone, which a prune
    // passes by.
    (void)remove_beneath(dir, fs::path(name));
}

void carry_installed_files(const fs::path& old_dir, const fs::path& new_dir,
                           const MovedPaths& moved) {
    const auto old_list = read_installed_path_list(old_dir);
    if (!old_list) {
        return;
    }
    const PathList new_list = read_installed_path_list(new_dir).value_or(PathList{});
    std::unordered_set<std::string_view> in_new;
    for (std::size_t i = 0; i < new_list.size(); ++i) {
        in_new.insert(new_list[i]);
    }
    std::vector<std::string_view> gained;
    std::vector<std::string_view> stayed;
    for (std::size_t i = 0; i < old_list->size(); ++i) {
        const std::string_view path = (*old_list)[i];
        if (!moved.contains(path)) {
            stayed.push_back(path);
        } else if (in_new.insert(path).second) {
            gained.push_back(path);
        }
    }
    // The new list keeps its order and is rewritten only when it gains a path.
    if (!gained.empty()) {
        write_installed_files(
            new_dir, new_list.size() + gained.size(), [&](std::size_t index) -> std::string_view {
                return index < new_list.size() ? new_list[index] : gained[index - new_list.size()];
            });
    }
    // The old list is deleted when every path moved, rewritten when some did, and left as is when
    // none did.
    if (stayed.empty()) {
        drop_record(old_dir, kInstalledFilesRecordName);
    } else if (stayed.size() != old_list->size()) {
        write_installed_files(old_dir, stayed.size(),
                              [&](std::size_t index) { return stayed[index]; });
    }
}

// Entries of the new record at moved paths are dropped, since the moved file replaced what stood
// there, and the old record's entries for moved paths take their place.
void carry_digests(const fs::path& old_dir, const fs::path& new_dir, const MovedPaths& moved) {
    auto old_digests = read_digest_record(old_dir);
    auto new_digests = read_digest_record(new_dir);
    std::vector<RecordedDigest> arrived;
    bool new_changed = false;
    if (new_digests) {
        // Whatever the new folder held at a moved path was replaced.
        for (auto& digest : *new_digests) {
            if (moved.contains(digest.path)) {
                new_changed = true;
            } else {
                arrived.push_back(std::move(digest));
            }
        }
    }
    std::vector<RecordedDigest> stayed;
    if (old_digests) {
        for (auto& digest : *old_digests) {
            if (moved.contains(digest.path)) {
                new_changed = true;
                arrived.push_back(std::move(digest));
            } else {
                stayed.push_back(std::move(digest));
            }
        }
    }
    // Set by a dropped or an arrived entry; with neither, the new record is not written.
    if (new_changed) {
        (void)write_digest_record(new_dir, arrived);
    }
    // With no old record there is nothing to trim or delete.
    if (!old_digests) {
        return;
    }
    if (stayed.empty()) {
        drop_record(old_dir, kInstalledDigestsRecordName);
    } else if (stayed.size() != old_digests->size()) {
        (void)write_digest_record(old_dir, stayed);
    }
}

} // namespace

// Order matters: the old folder's cache is saved before carry_digests reads its record, and both
// caches are forgotten only after the records are rewritten.
void carry_install_records(const fs::path& old_dir, const fs::path& new_dir,
                           const std::vector<std::string>& moved, const GameManifest* manifest) {
    const MovedPaths paths(moved);
    carry_installed_files(old_dir, new_dir, paths);
    if (manifest) {
        // What the cache learnt since the last write goes along too.
        save_recorded_digests(old_dir, manifest->files);
    }
    carry_digests(old_dir, new_dir, paths);
    forget_recorded_digests(old_dir);
    forget_recorded_digests(new_dir);
}

// Hands the record-carrying step to finish_interrupted_relocation as its callback.
void finish_interrupted_relocation_records() {
    // No manifest: nothing was checked against one yet in this process.
    finish_interrupted_relocation([](const fs::path& old_dir, const fs::path& new_dir,
                                     const std::vector<std::string>& moved) {
        carry_install_records(old_dir, new_dir, moved, nullptr);
    });
}

} // namespace varnis
