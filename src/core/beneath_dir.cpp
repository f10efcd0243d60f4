/*
 * Runs each operation along one path: checked_relative drops "." and empty components and refuses
 * absolute or ".." paths, open_root opens the root, locate opens the parent of the last component
 * through the platform's open_directory_no_symlinks, and a final *at call acts on the last name
 * without following it. walk_directories is the portable opener that goes one component at a time.
 * remove_contents empties a folder opened this way, recursively, for remove_all_beneath.
 */
#include "core/beneath_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/error_message.h"
#include "core/posix_io.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

using sys::errno_code;
using sys::last_error;

// Why `name` below `dir` could not be opened as a folder. With O_NOFOLLOW
// and O_DIRECTORY some systems report a link as ENOTDIR; it is ELOOP here,
// as the kernel's own resolution reports it.
std::error_code refusal(int dir, const char* name, std::error_code error) {
    // The extra lstat-style look is needed only for ENOTDIR; any other error, or a real
    // non-folder, is returned unchanged.
    if (error == std::errc::not_a_directory) {
        const auto info = sys::fstat_at(dir, name, AT_SYMLINK_NOFOLLOW);
        if (info && S_ISLNK(info->st_mode)) {
            return errno_code(ELOOP);
        }
    }
    return error;
}

// `relative` without "." and empty components; EXDEV for anything that could
// climb out of the root.
SysResult<fs::path> checked_relative(const fs::path& relative) {
    // An absolute path such as "/etc" has a root path and is refused before any component is read.
    if (relative.has_root_path()) {
        return std::unexpected(errno_code(EXDEV));
    }
    fs::path clean;
    // "a/./b//c/" becomes "a/b/c"; "a/../b" is refused even though it would stay inside the root.
    for (const auto& component : relative) {
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            return std::unexpected(errno_code(EXDEV));
        }
        clean /= component;
    }
    return clean;
}

SysResult<UniqueFd> open_root(const fs::path& root) {
    // An empty root means the process's current folder.
    const fs::path& where = root.empty() ? fs::path(".") : root;
    return sys::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The parent folder of root/relative, opened safely, and the last component.
struct Located {
    UniqueFd parent;
    std::string name;
};

SysResult<Located> locate(const fs::path& root, const fs::path& relative, bool create_parents) {
    const auto clean = VARNIS_TRY(checked_relative(relative));
    // "", "." or "./" clean to nothing and have no last name to act on, so open_beneath and the
    // others fail with EINVAL where open_folder_beneath opens the root.
    if (clean.empty()) {
        return std::unexpected(errno_code(EINVAL));
    }
    const auto root_fd = VARNIS_TRY(open_root(root));
    // For "a/b/c" the parent "a/b" is opened and "c" is kept; for a single "c" the parent path is
    // empty, which opens the root itself.
    return Located{VARNIS_TRY(detail::open_directory_no_symlinks(root_fd.get(), clean.parent_path(),
                                                                 create_parents)),
                   clean.filename().native()};
}

// Empties the folder open as `dir` and everything below it.
std::error_code remove_contents(int dir) {
    // A fresh descriptor, because fdopendir takes ownership and closedir closes it, while `dir`
    // stays open for the unlinkat calls and belongs to the caller.
    auto opened = sys::open_at(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened) {
        return opened.error();
    }
    UniqueFd listing_fd = std::move(*opened);
    DIR* listing = ::fdopendir(listing_fd.get());
    if (listing == nullptr) {
        return last_error();
    }
    // closedir closes it from here on.
    (void)listing_fd.release();
    // Names are gathered and the listing closed before anything is deleted, so the deletions never
    // change a listing still being read.
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    std::error_code first;
    for (const auto& name : names) {
        // An entry that vanished since the listing is skipped.
        const auto info = sys::fstat_at(dir, name.c_str(), AT_SYMLINK_NOFOLLOW);
        if (!info) {
            continue;
        }
        // With AT_SYMLINK_NOFOLLOW a link to a folder reports as a link, not a folder, and falls
        // to the plain unlink below, so its target is never emptied.
        if (S_ISDIR(info->st_mode)) {
            const auto child =
                sys::open_at(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child) {
                // What stays inside fails the unlinkat below, which is
                // reported.
                (void)remove_contents(child->get());
            }
            // Only the first error is kept; the loop goes on deleting the rest.
            if (const auto ec = sys::unlink_at(dir, name.c_str(), AT_REMOVEDIR); ec && !first) {
                first = ec;
            }
        } else if (const auto ec = sys::unlink_at(dir, name.c_str(), 0); ec && !first) {
            first = ec;
        }
    }
    return first;
}

} // namespace

namespace detail {

SysResult<UniqueFd> walk_directories(int root_fd, const fs::path& relative, bool create) {
    // Reopening "." gives a descriptor of its own, so the caller's root_fd is never closed; an
    // empty `relative` returns this copy of the root.
    auto current = VARNIS_TRY(sys::open_at(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& component : relative) {
        const char* name = component.c_str();
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        auto next = sys::open_at(current.get(), name, kFlags);
        // Creation is tried only for a missing entry; EEXIST from mkdir is accepted because
        // another process may make the folder between the open and the mkdir.
        if (!next && next.error() == std::errc::no_such_file_or_directory && create) {
            if (const auto ec = sys::mkdir_at(current.get(), name, 0777);
                ec && ec != std::errc::file_exists) {
                return std::unexpected(ec);
            }
            // Reopened with O_NOFOLLOW, so a link put there after the mkdir is still refused.
            next = sys::open_at(current.get(), name, kFlags);
        }
        if (!next) {
            return std::unexpected(refusal(current.get(), name, next.error()));
        }
        current = std::move(*next);
    }
    return current;
}

} // namespace detail

SysResult<UniqueFd> open_beneath(const fs::path& root, const fs::path& relative, int flags,
                                 mode_t mode) {
    const auto located = VARNIS_TRY(locate(root, relative, false));
    // O_NOFOLLOW keeps the last component from being followed even when the caller's flags lack
    // it.
    return sys::open_at(located.parent.get(), located.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                        mode);
}

SysResult<UniqueFd> open_folder_beneath(const fs::path& root, const fs::path& relative) {
    const auto clean = VARNIS_TRY(checked_relative(relative));
    const auto root_fd = VARNIS_TRY(open_root(root));
    // An empty `relative` opens the root itself.
    return detail::open_directory_no_symlinks(root_fd.get(), clean, false);
}

SysResult<UniqueFd> open_folder_beneath(int root_fd, const fs::path& relative) {
    const auto clean = VARNIS_TRY(checked_relative(relative));
    return detail::open_directory_no_symlinks(root_fd, clean, false);
}

std::error_code create_directories_beneath(const fs::path& root, const fs::path& relative) {
    auto clean = checked_relative(relative);
    if (!clean) {
        return clean.error();
    }
    auto root_fd = open_root(root);
    if (!root_fd) {
        return root_fd.error();
    }
    // With an empty `relative` this only opens the root, which therefore must exist.
    auto made = detail::open_directory_no_symlinks(root_fd->get(), *clean, true);
    return made ? std::error_code{} : made.error();
}

SysResult<struct stat> status_beneath(const fs::path& root, const fs::path& relative) {
    const auto located = VARNIS_TRY(locate(root, relative, false));
    return sys::fstat_at(located.parent.get(), located.name.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::error_code rename_beneath(const fs::path& from_root, const fs::path& from,
                               const fs::path& to_root, const fs::path& to) {
    // Both sides are located before the rename, so a refusal on either leaves both entries
    // untouched.
    auto source = locate(from_root, from, false);
    if (!source) {
        return source.error();
    }
    auto target = locate(to_root, to, false);
    if (!target) {
        return target.error();
    }
    return sys::rename_at(source->parent.get(), source->name.c_str(), target->parent.get(),
                          target->name.c_str());
}

std::error_code remove_beneath(const fs::path& root, const fs::path& relative) {
    auto located = locate(root, relative, false);
    if (!located) {
        return located.error();
    }
    return sys::unlink_at(located->parent.get(), located->name.c_str(), 0);
}

std::error_code remove_all_beneath(const fs::path& root, const fs::path& relative) {
    auto located = locate(root, relative, false);
    if (!located) {
        return located.error();
    }
    const int parent = located->parent.get();
    const char* name = located->name.c_str();
    const auto dir = sys::open_at(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!dir) {
        // A file gives ENOTDIR and a link ELOOP (or ENOTDIR on some systems) under O_NOFOLLOW;
        // either way the entry is removed as a single non-folder.
        if (dir.error() == std::errc::not_a_directory ||
            dir.error() == std::errc::too_many_symbolic_link_levels) {
            return sys::unlink_at(parent, name, 0);
        }
        return dir.error();
    }
    const auto emptied = remove_contents(dir->get());
    if (const auto ec = sys::unlink_at(parent, name, AT_REMOVEDIR)) {
        // The emptying error comes first when both fail: it says why the folder was not empty,
        // where rmdir's own error would only report ENOTEMPTY.
        return emptied ? emptied : ec;
    }
    return {};
}

std::error_code set_permissions_beneath(const fs::path& root, const fs::path& relative,
                                        mode_t mode) {
    // O_NONBLOCK keeps a read-only open of a FIFO from waiting for a writer; going through
    // open_beneath makes a link at the end fail with ELOOP rather than change its target.
    auto fd = open_beneath(root, relative, O_RDONLY | O_NONBLOCK);
    if (!fd) {
        return fd.error();
    }
    return sys::fchmod(fd->get(), mode);
}

} // namespace varnis
