#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "manifest/game_manifest.h"

namespace varnis {

// After a relocation carried the files at `moved` (manifest paths) from
// `old_dir` to `new_dir`: the installed-files record and the digest record of
// each folder name only what is there now. The new folder's records gain the
// old ones' entries for the moved files (and keep their own for the rest);
// the old folder keeps what stayed behind, so a later prune or relocation
// still knows those files, and loses a record left empty. The digest cache
// reads both folders' records afresh. `manifest` (may be null) is the one
// the cache's digests were last checked against. Errors are ignored: a record
// that stays old only makes a prune delete less or a look hash again.
void carry_install_records(const std::filesystem::path& old_dir,
                           const std::filesystem::path& new_dir,
                           const std::vector<std::string>& moved, const GameManifest* manifest);

// At start-up: a relocation killed midway had moved files whose records it
// had not yet carried; they follow their files now (relocation_record.h).
void finish_interrupted_relocation_records();

} // namespace varnis
