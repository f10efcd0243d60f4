/*
 * Watches a tree with an FSEvents stream. start resolves the root, creates and starts the stream,
 * then walks the tree to confirm it holds no links, other volumes or files with several names; if
 * any step fails, watch_directory_tree returns the full-scan watcher. The delivery callback turns
 * each path into one relative to the resolved root and appends it to a list under a mutex, which
 * take_changes swaps out. Any flag or path it cannot trust marks the watcher incomplete for good.
 */
#include "platform/directory_watcher.h"

#include <CoreServices/CoreServices.h>
#include <dispatch/dispatch.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/posix_io.h"

namespace varnis::platform {

namespace fs = std::filesystem;

namespace {

// Changes made elsewhere on these reach no local event stream.
bool remote_file_system(const char* path) {
    const auto info = sys::statfs(path);
    // A failed statfs counts as remote too, so an unreadable root falls back to full scans.
    if (!info) {
        return true;
    }
    const std::string_view type = info->f_fstypename;
    return (info->f_flags & MNT_LOCAL) == 0 || type == "nfs" || type == "smbfs" ||
           type == "afpfs" || type == "webdav" || type.starts_with("macfuse") ||
           type.starts_with("osxfuse");
}

// A link's target and a second name of a file change without an event for
// the name inside the tree; so does another volume mounted inside.
bool tree_is_watchable(const fs::path& root, dev_t device) {
    std::error_code ec;
    // directory_options::none does not descend through links to directories, and each entry is
    // checked with lstat.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto info = sys::lstat(it->path().c_str());
        if (!info) {
            continue;
        }
        if (S_ISLNK(info->st_mode) || info->st_dev != device ||
            (S_ISREG(info->st_mode) && info->st_nlink > 1)) {
            return false;
        }
    }
    // An iteration error leaves part of the tree unchecked, so the tree counts as unwatchable.
    return !ec;
}

// Any of these on an event means paths may be missing or may change without further events: drops,
// mounts, root changes, directories and links.
constexpr FSEventStreamEventFlags kLostTrack =
    kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped |
    kFSEventStreamEventFlagKernelDropped | kFSEventStreamEventFlagEventIdsWrapped |
    kFSEventStreamEventFlagRootChanged | kFSEventStreamEventFlagMount |
    kFSEventStreamEventFlagUnmount | kFSEventStreamEventFlagItemIsDir |
    kFSEventStreamEventFlagItemIsSymlink | kFSEventStreamEventFlagItemIsHardlink |
    kFSEventStreamEventFlagItemIsLastHardlink;

// FSEvents with one event per file. The stream delivers on its own queue;
// take_changes flushes it first, so everything the kernel has handed to the
// stream is counted.
class FsEventsWatcher final : public DirectoryWatcher {
public:
    explicit FsEventsWatcher(fs::path root) : root_(std::move(root)) {}
    // Also runs after a failed start, so each step releases only what was made.
    ~FsEventsWatcher() override {
        if (stream_ != nullptr) {
            FSEventStreamStop(stream_);
            FSEventStreamInvalidate(stream_);
            FSEventStreamRelease(stream_);
        }
        if (queue_ != nullptr) {
            dispatch_release(queue_);
        }
    }
    // The stream's context holds this pointer, so the object is neither copied nor moved.
    FsEventsWatcher(const FsEventsWatcher&) = delete;
    FsEventsWatcher& operator=(const FsEventsWatcher&) = delete;

    bool start() {
        char resolved[PATH_MAX];
        if (::realpath(root_.c_str(), resolved) == nullptr) {
            return false;
        }
        // The unresolved root goes to lstat, so a root that is a link is refused, while statfs
        // looks at the resolved one.
        const auto info = sys::lstat(root_.c_str());
        if (!info || !S_ISDIR(info->st_mode) || remote_file_system(resolved)) {
            return false;
        }
        // Events name the resolved path: /private/var for /var.
        prefix_ = std::string(resolved) + "/";
        CFStringRef path = CFStringCreateWithCString(nullptr, resolved, kCFStringEncodingUTF8);
        if (path == nullptr) {
            return false;
        }
        CFArrayRef paths = CFArrayCreate(nullptr, reinterpret_cast<const void**>(&path), 1,
                                         &kCFTypeArrayCallBacks);
        CFRelease(path);
        FSEventStreamContext context{0, this, nullptr, nullptr, nullptr};
        // Zero latency with NoDefer delivers at once; WatchRoot reports changes to the root's own
        // path, which kLostTrack catches; UseCFTypes makes the paths a CFArray of CFStrings, as
        // deliver expects.
        stream_ = FSEventStreamCreate(
            nullptr, &FsEventsWatcher::deliver, &context, paths, kFSEventStreamEventIdSinceNow, 0.0,
            kFSEventStreamCreateFlagFileEvents | kFSEventStreamCreateFlagNoDefer |
                kFSEventStreamCreateFlagWatchRoot | kFSEventStreamCreateFlagUseCFTypes);
        CFRelease(paths);
        if (stream_ == nullptr) {
            return false;
        }
        queue_ = dispatch_queue_create("varnis.directory-watcher", DISPATCH_QUEUE_SERIAL);
        FSEventStreamSetDispatchQueue(stream_, queue_);
        if (!FSEventStreamStart(stream_)) {
            return false;
        }
        // Listed after the stream started, so a link made meanwhile is an event.
        return tree_is_watchable(root_, info->st_dev);
    }

    DirectoryChanges take_changes() override {
        // Blocks until the events already received have been passed to deliver, so they land in
        // pending_ before the swap.
        FSEventStreamFlushSync(stream_);
        DirectoryChanges changes;
        std::lock_guard lock(mutex_);
        changes.paths.swap(pending_);
        changes.complete = !lost_track_;
        return changes;
    }

private:
    static void deliver(ConstFSEventStreamRef, void* self, std::size_t count, void* paths,
                        const FSEventStreamEventFlags flags[], const FSEventStreamEventId[]) {
        auto& watcher = *static_cast<FsEventsWatcher*>(self);
        const auto array = static_cast<CFArrayRef>(paths);
        // Runs on queue_ while take_changes may run on another thread; mutex_ guards pending_ and
        // lost_track_.
        std::lock_guard lock(watcher.mutex_);
        for (std::size_t i = 0; i < count; ++i) {
            char path[PATH_MAX];
            const auto text =
                static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, static_cast<CFIndex>(i)));
            if ((flags[i] & kLostTrack) != 0 ||
                !CFStringGetFileSystemRepresentation(text, path, sizeof path)) {
                watcher.lost_track_ = true;
                continue;
            }
            const std::string_view full = path;
            // For a root resolved to /private/var/x the prefix is "/private/var/x/": an event at
            // "/private/var/x/a/b" becomes "a/b", while one naming the root itself lacks the slash
            // and marks the watcher incomplete.
            if (!full.starts_with(watcher.prefix_)) {
                watcher.lost_track_ = true;
                continue;
            }
            watcher.pending_.emplace_back(full.substr(watcher.prefix_.size()));
        }
    }

    fs::path root_;
    std::string prefix_;
    FSEventStreamRef stream_ = nullptr;
    dispatch_queue_t queue_ = nullptr;
    std::mutex mutex_;
    bool lost_track_ = false;
    std::vector<std::string> pending_;
};

} // namespace

// Every file is looked at here, whoever else does: the listing's types are
// not relied on.
std::unique_ptr<DirectoryWatcher> watch_directory_tree(const fs::path& root, FileNames /*names*/) {
    auto watcher = std::make_unique<FsEventsWatcher>(root);
    if (!watcher->start()) {
        return full_scan_watcher(root);
    }
    return watcher;
}

} // namespace varnis::platform
