/*
 * Watches a tree with inotify, one watch per directory, each mapped to its path below the root.
 * start must succeed before use: it walks the tree depth-first adding watches and fails on links,
 * other file systems, files with several names or too many directories, and watch_directory_tree
 * then returns the full-scan watcher instead. take_changes drains the nonblocking descriptor and
 * turns each event into a relative path.
 */
#include "platform/directory_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <unordered_map>

#include "core/posix_io.h"
#include "core/unique_fd.h"

namespace varnis::platform {

namespace fs = std::filesystem;

namespace {

// The walk stops adding watches at this many directories and start fails, so a larger tree gets
// the full-scan watcher.
constexpr std::size_t kMostWatchedDirectories = 16'384;

// Changes made elsewhere on these reach no local watcher.
bool remote_file_system(const char* path) {
    const auto info = sys::statfs(path);
    if (!info) {
        return true;
    }
    switch (static_cast<unsigned long>(info->f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9P
    case 0x5346414FUL: // AFS
        return true;
    default:
        return false;
    }
}

// IN_ONLYDIR and IN_DONT_FOLLOW make adding a watch fail on anything but a real directory;
// IN_EXCL_UNLINK drops events for children already unlinked.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

class InotifyWatcher final : public DirectoryWatcher {
public:
    InotifyWatcher(fs::path root, FileNames names)
        : root_(std::move(root)), names_(names),
          fd_(sys::inotify_init1(IN_NONBLOCK | IN_CLOEXEC).value_or(UniqueFd())) {}

    // False when some part of the tree cannot be watched reliably.
    bool start() {
        if (!fd_) {
            return false;
        }
        // lstat, not stat: a root that is itself a link is not a directory here and is refused.
        const auto info = sys::lstat(root_.c_str());
        if (!info || !S_ISDIR(info->st_mode) || remote_file_system(root_.c_str())) {
            return false;
        }
        device_ = info->st_dev;
        return watch_tree(root_, "");
    }

    DirectoryChanges take_changes() override {
        DirectoryChanges changes;
        alignas(inotify_event) std::array<char, 65'536> buffer;
        for (;;) {
            const auto n = sys::read(fd_.get(), buffer.data(), buffer.size());
            // Reads until the descriptor is empty: EAGAIN is the normal end, and any other error
            // means events may be lost.
            if (!n || *n == 0) {
                if (!n && n.error() != std::errc::resource_unavailable_try_again) {
                    lost_track_ = true;
                }
                break;
            }
            for (std::size_t at = 0; at < *n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                take_event(*event, changes);
                // Each record is a header followed by `len` bytes of padded name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // lost_track_ is never cleared, so once it is set, this call and every later one report
        // incomplete.
        changes.complete = !lost_track_;
        return changes;
    }

private:
    // Adds the watch before listing, so an entry made meanwhile shows as an
    // event instead of slipping between the two.
    bool watch_tree(const fs::path& directory, const std::string& relative) {
        if (watched_.size() >= kMostWatchedDirectories) {
            return false;
        }
        const auto wd = sys::inotify_add_watch(fd_.get(), directory.c_str(), kEvents);
        if (!wd) {
            return false;
        }
        // The root maps to the empty string, and each other directory to its path below the root,
        // for example "a/b".
        watched_[*wd] = relative;
        DIR* listing = ::opendir(directory.c_str());
        if (listing == nullptr) {
            return false;
        }
        bool ok = true;
        while (ok) {
            const dirent* item = ::readdir(listing);
            if (item == nullptr) {
                break;
            }
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (item->d_type == DT_LNK) {
                // Setting ok ends the loop at its next test; the listing is still closed below.
                ok = false;
                continue;
            }
            if (item->d_type != DT_DIR && item->d_type != DT_UNKNOWN &&
                names_ == FileNames::CheckedByUser) {
                // A game of 150,000 files is watched at every start; its user
                // looks at each file it relies on anyway.
                continue;
            }
            // Links are not followed, so a link is seen as one; DT_UNKNOWN entries reach this
            // check whatever `names` says.
            const auto status = sys::fstat_at(::dirfd(listing), item->d_name, AT_SYMLINK_NOFOLLOW);
            if (!status) {
                continue; // gone meanwhile: the watch has seen it go
            }
            const struct stat& info = *status;
            // A link's target and a second name of a file change without an
            // event here; so does another file system mounted inside.
            if (S_ISLNK(info.st_mode) || info.st_dev != device_ ||
                (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
                ok = false;
            } else if (S_ISDIR(info.st_mode)) {
                // Depth first; a failure anywhere below makes the whole walk, and so start, fail.
                ok = watch_tree(directory / item->d_name, relative.empty()
                                                              ? std::string(name)
                                                              : relative + "/" + std::string(name));
            }
        }
        ::closedir(listing);
        return ok;
    }

    void take_event(const inotify_event& event, DirectoryChanges& changes) {
        // A directory entry appearing or vanishing adds or drops parts of the tree that have no
        // watch, and the other flags mean a watch or events are gone; none of these yields a
        // usable path.
        if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT |
                           IN_ISDIR)) != 0) {
            lost_track_ = true;
            return;
        }
        const auto directory = watched_.find(event.wd);
        if (directory == watched_.end() || event.len == 0) {
            lost_track_ = true;
            return;
        }
        const std::string name(event.name, ::strnlen(event.name, event.len));
        // For example, watch "a/b" and name "c" give "a/b/c"; the root's empty path gives just
        // "c".
        std::string relative = directory->second.empty() ? name : directory->second + "/" + name;
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            // A new name that is a link or a file with several names could change without events,
            // yet its path is still reported.
            const auto info = sys::lstat((root_ / relative).c_str());
            if (info &&
                (S_ISLNK(info->st_mode) || (S_ISREG(info->st_mode) && info->st_nlink > 1))) {
                lost_track_ = true;
            }
        }
        changes.paths.push_back(std::move(relative));
    }

    fs::path root_;
    FileNames names_;
    UniqueFd fd_;
    dev_t device_ = 0;
    bool lost_track_ = false;
    std::unordered_map<int, std::string> watched_;
};

} // namespace

std::unique_ptr<DirectoryWatcher> watch_directory_tree(const fs::path& root, FileNames names) {
    auto watcher = std::make_unique<InotifyWatcher>(root, names);
    if (!watcher->start()) {
        return full_scan_watcher(root);
    }
    return watcher;
}

} // namespace varnis::platform
