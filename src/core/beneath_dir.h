#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <system_error>

#include "core/posix_io.h"
#include "core/unique_fd.h"

namespace varnis {

// File operations on a path below a root folder that never pass through a
// symbolic link below that root: a planted link cannot lead a write or a
// delete outside the game's folder. The root itself may be a link (the user
// chose it). A link in the way fails with ELOOP, a ".." or absolute
// `relative` with EXDEV; "." and empty components are skipped.
//
// The last component is never followed either: opening a link fails, a
// rename or a delete acts on the link itself.

// Opens root/relative with `flags` (O_NOFOLLOW and O_CLOEXEC added).
[[nodiscard]] SysResult<UniqueFd> open_beneath(const std::filesystem::path& root,
                                               const std::filesystem::path& relative, int flags,
                                               mode_t mode = 0);

// Opens the folder root/relative (the root itself when `relative` is empty)
// for the *at calls: the names in it are then reached with one resolution for
// any number of operations, and a link planted later on the way changes
// nothing.
[[nodiscard]] SysResult<UniqueFd> open_folder_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative);
// The same below a root already open (with open_folder_beneath(root, {})),
// for a caller that opens many folders below one root.
[[nodiscard]] SysResult<UniqueFd> open_folder_beneath(int root_fd,
                                                      const std::filesystem::path& relative);

// Makes the folder root/relative and every missing folder on the way (mode
// 0o777 before the mask). An empty `relative` is the root, which must exist.
[[nodiscard]] std::error_code create_directories_beneath(const std::filesystem::path& root,
                                                         const std::filesystem::path& relative);

// The entry itself, as lstat sees it.
[[nodiscard]] SysResult<struct stat> status_beneath(const std::filesystem::path& root,
                                                    const std::filesystem::path& relative);

// Renames from_root/from to to_root/to, replacing what is there (not a
// folder). Fails with EXDEV across file systems.
[[nodiscard]] std::error_code rename_beneath(const std::filesystem::path& from_root,
                                             const std::filesystem::path& from,
                                             const std::filesystem::path& to_root,
                                             const std::filesystem::path& to);

// Deletes one entry that is not a folder.
[[nodiscard]] std::error_code remove_beneath(const std::filesystem::path& root,
                                             const std::filesystem::path& relative);

// Deletes root/relative with everything inside; links inside are deleted,
// never followed.
[[nodiscard]] std::error_code remove_all_beneath(const std::filesystem::path& root,
                                                 const std::filesystem::path& relative);

// Sets the permission bits of a regular file.
[[nodiscard]] std::error_code set_permissions_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative,
                                                      mode_t mode);

namespace detail {
// Opens the folder `relative` (components already checked) below `root_fd`
// refusing every symbolic link; `create` makes missing folders. The platform
// file picks the fastest safe way and falls back to `walk_directories`.
SysResult<UniqueFd> open_directory_no_symlinks(int root_fd, const std::filesystem::path& relative,
                                               bool create);
SysResult<UniqueFd> walk_directories(int root_fd, const std::filesystem::path& relative,
                                     bool create);
} // namespace detail

} // namespace varnis
