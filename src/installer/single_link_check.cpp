/*
 * Records the install directory's device, then clears a shared flag once any regular file seen has
 * more than one link or lies on another device. Nothing here sets the flag back to true.
 */
#include "installer/single_link_check.h"

#include "core/posix_io.h"

namespace varnis {

SingleLinkCheck::SingleLinkCheck(const std::filesystem::path& install_dir) {
    const auto info = sys::stat(install_dir.c_str());
    // If the directory itself cannot be stat'ed, the check fails from the start.
    if (!info) {
        holds_.store(false, std::memory_order_relaxed);
        return;
    }
    device_ = info->st_dev;
}

void SingleLinkCheck::saw(const struct stat& info) {
    if (S_ISREG(info.st_mode) && (info.st_nlink > 1 || info.st_dev != device_)) {
        holds_.store(false, std::memory_order_relaxed);
    }
}

void SingleLinkCheck::look_at(const std::filesystem::path& path) {
    if (const auto info = sys::lstat(path.c_str())) {
        saw(*info);
    }
}

} // namespace varnis
