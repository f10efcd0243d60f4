#pragma once

#include <filesystem>

#include "core/atomic_file.h"

namespace varnis {

// Moves a document that failed to load to "<name>.corrupt" beside it (one
// copy: an older one is replaced) before defaults overwrite it, so the
// user's bytes survive, and logs it. Nothing happens when there is no
// regular file. With `OwnerOnly` the kept copy is narrowed to its owner, as
// the document it was would have been.
void keep_unreadable_file(const std::filesystem::path& path,
                          FileAccess access = FileAccess::Shared);

} // namespace varnis
