#include "installer/entry_look.h"

#include <algorithm>

#include "core/saturating.h"
#include "core/task_runtime.h"
#include "installer/folder_presence.h"
#include "installer/partial_file.h"

namespace varnis {

EntryLook look_at_entry(const std::filesystem::path& install_dir, const ManifestFileEntry& entry,
                        const StopCheck& stop, SingleLinkCheck* links) {
    EntryLook look;
    struct stat seen {};
    look.check = check_entry(install_dir, entry, stop, links != nullptr ? &seen : nullptr);
    if (links != nullptr && look.check != EntryCheck::Absent) {
        links->saw(seen);
    }
    if (look.check != EntryCheck::Match) {
        struct stat partial {};
        look.partial_length = partial_file_length(partial_file_path(install_dir, entry),
                                                  links != nullptr ? &partial : nullptr);
        if (links != nullptr && look.partial_length) {
            links->saw(partial);
        }
    }
    return look;
}

bool look_at_entries(const std::filesystem::path& install_dir,
                     const std::vector<ManifestFileEntry>& files, std::size_t workers,
                     const StopCheck& stop, std::atomic<std::uint64_t>* present,
                     std::vector<EntryLook>& looks, SingleLinkCheck* links) {
    looks.resize(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> interrupted{false};
    const auto worker = [&] {
        FolderPresence folders(install_dir);
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= files.size() || interrupted.load(std::memory_order_relaxed)) {
                return;
            }
            if (folders.folder_missing(files[i].path())) {
                looks[i] = EntryLook{};
                continue;
            }
            EntryLook look = look_at_entry(install_dir, files[i], stop, links);
            if (look.check == EntryCheck::Absent && !look.partial_length) {
                folders.found_nothing_at(files[i].path());
            }
            if (look.check == EntryCheck::Interrupted) {
                interrupted.store(true);
                return;
            }
            if (present != nullptr) {
                present->fetch_add(usable_bytes(files[i], look), std::memory_order_relaxed);
            }
            looks[i] = look;
        }
    };
    run_workers(std::min(workers, std::max<std::size_t>(files.size(), 1)), worker);
    return !interrupted.load();
}

std::uint64_t usable_bytes(const ManifestFileEntry& entry, const EntryLook& look) {
    return look.check == EntryCheck::Match
               ? entry.size()
               : std::min(entry.size(), look.partial_length.value_or(0));
}

IdleScan summarise_looks(const std::vector<ManifestFileEntry>& files,
                         const std::vector<EntryLook>& looks,
                         std::optional<std::string> installed_version) {
    IdleScan scan;
    scan.installed_version = std::move(installed_version);
    bool all_match = !files.empty();
    bool something_present = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const EntryLook& look = looks[i];
        scan.total_bytes = saturating_add(scan.total_bytes, files[i].size());
        scan.present_bytes = saturating_add(scan.present_bytes, usable_bytes(files[i], look));
        if (look.check != EntryCheck::Absent) {
            something_present = true;
        }
        if (look.check != EntryCheck::Match) {
            all_match = false;
            something_present = something_present || look.partial_length.has_value();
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

} // namespace varnis
