#pragma once

#include <filesystem>

namespace varnis {

// Moves a document that failed to load to "<name>.corrupt" beside it (one
// copy: an older one is replaced) before defaults overwrite it, so the
// user's bytes survive, and logs it. Nothing happens when there is no
// regular file.
void keep_unreadable_file(const std::filesystem::path& path);

} // namespace varnis
