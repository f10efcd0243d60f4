/*
 * Always reports an incomplete change set with no paths, so its user rescans the whole tree each
 * time; the root is ignored.
 */
#include "platform/directory_watcher.h"

namespace varnis::platform {

namespace {

class FullScanWatcher final : public DirectoryWatcher {
public:
    DirectoryChanges take_changes() override { return DirectoryChanges{false, {}}; }
};

} // namespace

std::unique_ptr<DirectoryWatcher> full_scan_watcher(const std::filesystem::path& /*root*/) {
    return std::make_unique<FullScanWatcher>();
}

} // namespace varnis::platform
