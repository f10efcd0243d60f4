#include "settings/game_relocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/beneath_dir.h"
#include "core/directory_lock.h"
#include "core/log.h"
#include "core/path_components.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/saturating.h"
#include "manifest/launcher_owned_files.h"
#include "settings/relocation_record.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// A relocation that returns, moved or failed, has carried its records and
// leaves no copy of its own behind; only a kill needs the note.
struct RelocationUnderway {
    RelocationUnderway() = default;
    RelocationUnderway(const RelocationUnderway&) = delete;
    RelocationUnderway& operator=(const RelocationUnderway&) = delete;
    ~RelocationUnderway() { clear_relocation_record(); }
};

constexpr std::array<std::string_view, 4> kFixedGameFiles = {
    "VarnisOfTheKrulen.pck", "VarnisOfTheKrulen.app", "VarnisOfTheKrulen.exe",
    "VarnisOfTheKrulen.x86_64"};
// Deleted last, in this order; the two markers of them are moved last.
constexpr const auto& kMarkerFiles = kLauncherOwnedFileNames;
constexpr std::size_t kCopyBufferBytes = 1 << 20;

// Whether both names lead to one folder (links followed): a relocation
// between them moves every file onto itself.
bool same_folder(const fs::path& a, const fs::path& b) {
    const auto first = sys::stat(a.c_str());
    const auto second = sys::stat(b.c_str());
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

// The size of a regular file below `root` (reached without passing through
// a link); nullopt for anything else.
std::optional<std::uint64_t> regular_file_size(const fs::path& root, const fs::path& relative) {
    const auto status = status_beneath(root, relative);
    if (!status || !S_ISREG(status->st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status->st_size);
}

// The size of a regular file that was there and was removed (or could not
// be: the size still counts); 0 for anything else.
std::uint64_t remove_if_regular(const fs::path& root, const fs::path& relative) {
    const auto size = regular_file_size(root, relative);
    if (!size) {
        return 0;
    }
    // Counted either way (see above): uninstall reports sizes, not failures.
    (void)remove_beneath(root, relative);
    return *size;
}

std::error_code copy_bytes(int from, int to) {
    std::vector<char> buffer(kCopyBufferBytes);
    for (;;) {
        const auto got = sys::read(from, buffer.data(), buffer.size());
        if (!got) {
            return got.error();
        }
        if (*got == 0) {
            return {};
        }
        if (const auto ec = sys::write_all(to, {buffer.data(), *got})) {
            return ec;
        }
    }
}

// Copies into a temporary file beside the target and renames it over the
// target, so a failure (a full disk) leaves no partial copy and the file that
// was there untouched.
std::error_code copy_file_beneath(const fs::path& from_root, const fs::path& from,
                                  const fs::path& to_root, const fs::path& to) {
    auto source = open_beneath(from_root, from, O_RDONLY | O_NONBLOCK);
    if (!source) {
        return source.error();
    }
    const auto info = sys::fstat(source->get());
    if (!info) {
        return info.error();
    }
    const fs::path temp = to.parent_path() / temporary_file_name(to.filename().native());
    auto target = open_beneath(to_root, temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!target) {
        return target.error();
    }
    std::error_code ec = copy_bytes(source->get(), target->get());
    if (!ec) {
        ec = sys::fchmod(target->get(), info->st_mode & 07777);
    }
    // The source goes once the copy returns: the copy must be on disk.
    if (!ec) {
        ec = sys::fsync(target->get());
    }
    if (const auto closed = target->close(); closed && !ec) {
        ec = closed;
    }
    if (!ec) {
        ec = rename_beneath(to_root, temp, to_root, to);
    }
    if (ec) {
        // Clean-up on the way out; `ec` is the failure reported.
        (void)remove_beneath(to_root, temp);
    }
    return ec;
}

// What a relocation will move and carry: each listed path of which the file
// or its ".part" is in `old_dir` (manifest order), or else the plain files at
// its top, the launcher's records left out.
std::vector<std::string> paths_to_move(const fs::path& old_dir, const GameManifest* manifest) {
    std::vector<std::string> paths;
    if (manifest) {
        for (const auto& entry : manifest->files) {
            const std::string path(entry.path());
            if (regular_file_size(old_dir, path) || regular_file_size(old_dir, path + ".part")) {
                paths.push_back(path);
            }
        }
        return paths;
    }
    std::error_code ec;
    if (!fs::is_directory(old_dir, ec)) {
        return paths;
    }
    fs::directory_iterator it(old_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec) {
            continue;
        }
        std::string name = it->path().filename().native();
        if (!is_launcher_record_name(name)) {
            paths.push_back(std::move(name));
        }
    }
    return paths;
}

} // namespace

Result<std::uint64_t> move_file_safe(const fs::path& from_root, const fs::path& from,
                                     const fs::path& to_root, const fs::path& to) {
    const auto size = regular_file_size(from_root, from);
    if (!size) {
        return 0;
    }
    if (to.has_parent_path()) {
        if (const auto ec = create_directories_beneath(to_root, to.parent_path())) {
            return fail("Не удалось создать папку {}: {}", quoted_path(to_root / to.parent_path()),
                        os_error_text(ec));
        }
    }
    if (!rename_beneath(from_root, from, to_root, to)) {
        return *size;
    }
    if (const auto ec = copy_file_beneath(from_root, from, to_root, to)) {
        return fail("Не удалось скопировать {} -> {}: {}", quoted_path(from_root / from),
                    quoted_path(to_root / to), os_error_text(ec));
    }
    // The copy is whole and on disk; a source that stays is only a
    // leftover in the old folder.
    (void)remove_beneath(from_root, from);
    return *size;
}

Result<std::uint64_t> relocate_game_files(const fs::path& old_dir, const fs::path& new_dir,
                                          const GameManifest* manifest,
                                          const RecordCarrier& carry_records) {
    if (same_path_components(old_dir, new_dir)) {
        return 0;
    }
    // An earlier relocation's records first, so this one's note can take
    // the place of its note.
    finish_interrupted_relocation(carry_records);
    // Both folders stay locked until every file has moved, so another
    // launcher neither writes into the old one nor relocates into the new.
    const auto old_lock = VARNIS_TRY(lock_directory(old_dir));
    std::error_code ec;
    fs::create_directories(new_dir, ec);
    if (ec) {
        return fail("Не удалось создать новую папку {}: {}", quoted_path(new_dir),
                    os_error_text(ec));
    }
    // Another spelling of the same folder ("x/../game", a link to it): its
    // lock is the one held already, and each file moves onto itself.
    const bool one_folder = same_folder(old_dir, new_dir);
    DirectoryLock new_lock;
    if (!one_folder) {
        new_lock = VARNIS_TRY(lock_directory(new_dir));
    }
    // Copies an earlier relocation left when it was killed midway.
    remove_stale_temporary_files(new_dir, {.recursive = true});
    const std::vector<std::string> paths = paths_to_move(old_dir, manifest);
    // Noted before the first move: the records follow the files only once
    // all have moved, and a kill before then must not leave the moved ones
    // named by the old folder's record and by none of the new one's.
    note_relocation(old_dir, new_dir, one_folder ? std::vector<std::string>{} : paths);
    const RelocationUnderway underway;
    std::uint64_t moved = 0;
    const auto move = [&](const fs::path& relative) -> Result<void> {
        const auto size = VARNIS_TRY(move_file_safe(old_dir, relative, new_dir, relative));
        moved = saturating_add(moved, size);
        return {};
    };
    const auto move_game_files = [&]() -> Result<void> {
        for (const auto& path : paths) {
            VARNIS_TRY(move(path));
            if (manifest) {
                VARNIS_TRY(move(path + ".part"));
            }
        }
        return {};
    };
    const auto result = move_game_files();
    if (carry_records && !one_folder) {
        // Also after a failed move: what did move is the new folder's now.
        // What moved is read from the old folder, as after a kill.
        carry_records(old_dir, new_dir, paths_gone_from(old_dir, paths));
    }
    if (!result) {
        return std::unexpected(result.error());
    }
    for (const auto name : kMarkerFiles) {
        if (is_launcher_record_name(name)) {
            continue;
        }
        // The game files have moved; a marker that stays behind is written
        // anew by the next synchronisation or launch.
        (void)move_file_safe(old_dir, name, new_dir, name);
    }
    log_info(fmt::format("Relocated game directory {} -> {} ({} bytes moved)", quoted_path(old_dir),
                         quoted_path(new_dir), moved));
    return moved;
}

Result<std::uint64_t> uninstall_game_files(const fs::path& install_dir,
                                           const GameManifest* manifest) {
    std::error_code ec;
    if (!fs::exists(install_dir, ec)) {
        return 0;
    }
    const auto lock = VARNIS_TRY(lock_directory(install_dir));
    std::uint64_t removed = 0;
    if (manifest) {
        for (const auto& entry : manifest->files) {
            removed = saturating_add(removed, remove_if_regular(install_dir, entry.path()));
            removed = saturating_add(
                removed, remove_if_regular(install_dir, std::string(entry.path()) + ".part"));
        }
    }
    for (const auto name : kFixedGameFiles) {
        removed = saturating_add(removed, remove_if_regular(install_dir, name));
    }
    for (const auto name : kMarkerFiles) {
        const std::uint64_t size = remove_if_regular(install_dir, name);
        if (!is_launcher_record_name(name)) {
            removed = saturating_add(removed, size);
        }
    }
    log_info(fmt::format("Uninstalled game from {} ({} bytes removed)", quoted_path(install_dir),
                         removed));
    return removed;
}

} // namespace varnis
