#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/saturating.h"
#include "manifest/manifest_file_entry.h"

namespace varnis {

// The one message of every manifest that cannot be read or verified, and of
// every command that needs a verified manifest and has none.
inline constexpr char kManifestRejectedMessage[] = "Не удалось проверить обновление";

struct LaunchTargets {
    std::string windows;
    std::string macos;
    std::string linux;

    bool operator==(const LaunchTargets&) const = default;
};

struct GameManifest {
    std::string game;
    std::string version;
    std::string min_launcher;
    LaunchTargets launch;
    std::vector<ManifestFileEntry> files;
    std::optional<std::string> signature;

    bool operator==(const GameManifest&) const = default;
};

// A verified manifest is shared, never copied: a large game lists tens of
// thousands of files.
using SharedManifest = std::shared_ptr<const GameManifest>;

// The sum of every entry's size, saturating.
inline std::uint64_t total_size(const GameManifest& manifest) {
    std::uint64_t total = 0;
    for (const auto& entry : manifest.files) {
        total = saturating_add(total, entry.size());
    }
    return total;
}

} // namespace varnis
