#pragma once

#include "app/app_shared_state.h"
#include "installer/progress_snapshot.h"

namespace varnis {

// The snapshot that commands reply with: the stored manifest is taken out
// under its lock, which is released before the snapshot looks at the disk.
InstallerProgressSnapshot current_installer_snapshot(const AppSharedState& shared);

} // namespace varnis
