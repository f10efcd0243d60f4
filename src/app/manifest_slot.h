#pragma once

#include <optional>

#include "core/guarded.h"
#include "manifest/game_manifest.h"

namespace varnis {

// The last verified manifest. Readers share it instead of copying it out:
// a snapshot polled five times a second must not copy tens of thousands of
// file entries each time. A stored manifest is never changed, only replaced.
class ManifestSlot {
public:
    // The stored manifest, or null when there is none.
    SharedManifest copy() const { return value_.copy(); }
    void replace(SharedManifest manifest) { value_.replace(std::move(manifest)); }
    void replace(std::optional<GameManifest> manifest) {
        value_.replace(manifest ? std::make_shared<const GameManifest>(std::move(*manifest))
                                : nullptr);
    }

private:
    Guarded<SharedManifest> value_;
};

} // namespace varnis
