#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>

namespace varnis {

// Whether every file a look at the install directory saw has one name and
// lies on the install directory's own file system. A file with a second
// name elsewhere, or a single file mounted into the tree, changes without an
// event for its name here, so a watcher that does not look at the files
// itself (platform::FileNames::CheckedByUser) is trusted only while this
// holds. Safe from several threads at once.
class SingleLinkCheck {
public:
    explicit SingleLinkCheck(const std::filesystem::path& install_dir);

    // A file's metadata as a look already read it.
    void saw(const struct stat& info);
    // Looks at `path` itself (one metadata read).
    void look_at(const std::filesystem::path& path);

    bool holds() const { return holds_.load(std::memory_order_relaxed); }

private:
    dev_t device_ = 0;
    std::atomic<bool> holds_{true};
};

} // namespace varnis
