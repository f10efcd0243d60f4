#include "installer/single_link_check.h"

namespace varnis {

SingleLinkCheck::SingleLinkCheck(const std::filesystem::path& install_dir) {
    struct stat info {};
    if (::stat(install_dir.c_str(), &info) != 0) {
        holds_.store(false, std::memory_order_relaxed);
        return;
    }
    device_ = info.st_dev;
}

void SingleLinkCheck::saw(const struct stat& info) {
    if (S_ISREG(info.st_mode) && (info.st_nlink > 1 || info.st_dev != device_)) {
        holds_.store(false, std::memory_order_relaxed);
    }
}

void SingleLinkCheck::look_at(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        saw(info);
    }
}

} // namespace varnis
