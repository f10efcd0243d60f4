#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "cdn/self_updater.h"
#include "core/error_message.h"

namespace varnis {

struct LauncherUpdateInfo {
    std::string current_version;
    std::string latest_version;
    bool update_available = false;
    std::string notes;
};

// {"current_version", "latest_version", "update_available", "notes"}.
nlohmann::ordered_json to_json(const LauncherUpdateInfo& info);

// The self-update facility's answer: a newer release, none, or a failure
// (also of setting it up).
using SelfUpdateCheck = std::function<Result<std::optional<AvailableRelease>>()>;

// Asks the facility first; when it reports nothing or fails, reads
// "launcher-update.json" from `cdn_url` (or the effective base address) and
// reports its version as available whenever it differs from the current one.
// Blocks; the command calls it from its task.
Result<LauncherUpdateInfo> check_launcher_update(const std::optional<std::string>& cdn_url,
                                                 std::string_view current_version,
                                                 const SelfUpdateCheck& facility);

// The same with the self-updater this build is configured with, for the
// package version.
Result<LauncherUpdateInfo> check_launcher_update(const std::optional<std::string>& cdn_url);

// The self-updater's fetcher: the document client on an absolute address.
Result<std::string> fetch_release_document(const std::string& url);

} // namespace varnis
