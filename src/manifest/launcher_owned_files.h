#pragma once

#include <string_view>

namespace varnis {

// Files the launcher keeps at the top of the install directory beside the
// game's own. A manifest may not name them there.
inline constexpr std::string_view kInstalledVersionFileName = "installed_version.json";
inline constexpr std::string_view kLastLaunchFileName = "last_launch.json";
// The paths that synchronisations installed: the only files a prune may
// delete.
inline constexpr std::string_view kInstalledFilesRecordName = "installed_files.json";

} // namespace varnis
