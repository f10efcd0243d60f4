#pragma once

#include <filesystem>

namespace varnis {

// Removes the "com.apple.quarantine" attribute from `path` and everything
// below it with the `xattr` tool found by `find_program`, and waits for it. Never fails:
// a missing path runs nothing, a missing or failing tool is ignored (on
// systems without the attribute the tool is usually absent).
void clear_macos_quarantine(const std::filesystem::path& path);

} // namespace varnis
