#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varnis::platform {

// What may have changed below a watched directory since the last look.
struct DirectoryChanges {
    // False when the watcher cannot say: its queue overflowed, a directory
    // below the root was created, removed, moved or replaced, the root itself
    // went away, or the watcher never watched anything. Only a full look is
    // sure then.
    bool complete = true;
    // Paths relative to the root, "/"-separated, of files that were created,
    // written, truncated, removed, renamed or had their attributes changed.
    std::vector<std::string> paths;
};

class DirectoryWatcher {
public:
    virtual ~DirectoryWatcher() = default;
    // Everything since the watcher was made or since the previous call.
    // Never blocks.
    virtual DirectoryChanges take_changes() = 0;
};

// Who makes sure that no file in the tree has a second name or lies on
// another file system (a bind mount of a single file): a change made there
// reaches no watcher.
enum class FileNames {
    // The watcher looks at every file as it starts.
    Checked,
    // Its user looks at every file it relies on anyway and drops the watcher
    // when one has another name or lies on another file system: the watcher
    // looks only at folders (and at entries the listing gives no type).
    CheckedByUser,
};

// Watches the whole tree below `root` with the system's file events. Gives the
// full-scan watcher when the tree cannot be watched so that every change is
// seen: the root is missing, a link, another file system or (as `names`
// says) a file with more than one name lies inside, the file system is
// remote, or the system refuses.
std::unique_ptr<DirectoryWatcher> watch_directory_tree(const std::filesystem::path& root,
                                                       FileNames names = FileNames::Checked);

// The watcher that watches nothing: every call reports an incomplete change
// set, so its user looks at everything each time.
std::unique_ptr<DirectoryWatcher> full_scan_watcher(const std::filesystem::path& root);

} // namespace varnis::platform
