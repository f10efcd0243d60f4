#include "core/beneath_dir.h"

namespace varnis::detail {

// The component walk opens each folder with O_NOFOLLOW relative to the last.
SysResult<UniqueFd> open_directory_no_symlinks(int root_fd, const std::filesystem::path& relative,
                                               bool create) {
    return walk_directories(root_fd, relative, create);
}

} // namespace varnis::detail
