/*
 * Builds the installer progress snapshot from the manifest currently stored, which may be null.
 */
#include "app/installer_snapshot.h"

namespace varnis {

InstallerProgressSnapshot current_installer_snapshot(const AppSharedState& shared) {
    const auto manifest = shared.manifest.copy();
    return build_snapshot(*shared.installer, manifest);
}

} // namespace varnis
