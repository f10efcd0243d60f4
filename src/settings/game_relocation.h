#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error_message.h"
#include "manifest/game_manifest.h"
#include "settings/relocation_record.h"

namespace varnis {

// Moves the regular file from_root/from to to_root/to, replacing a file at
// the target; across volumes it copies (through a temporary file, removed
// again when the copy fails) and then removes the source. 0 and nothing done
// when the source is no regular file. No link below either root is passed
// through: a link in the source's way counts as no file. Returns the bytes
// moved.
Result<std::uint64_t> move_file_safe(const std::filesystem::path& from_root,
                                     const std::filesystem::path& from,
                                     const std::filesystem::path& to_root,
                                     const std::filesystem::path& to);

// Carries the game to `new_dir`: with a manifest every listed file and its
// ".part", in manifest order, else the plain files at the top of `old_dir`;
// then the two markers (launcher_owned_files.h). The launcher's records stay:
// `carry_records` splits them between the folders, also after a failed move.
// Both folders are locked against other processes meanwhile (once when both
// names lead to one folder). A relocation that a kill interrupted is finished
// first, and the paths about to move are noted before the first one does
// (relocation_record.h), so that a kill at any file leaves the next start or
// relocation enough to carry their records. The first failed move ends it
// (moved files stay moved). Returns the bytes moved. `manifest` may be null.
Result<std::uint64_t> relocate_game_files(const std::filesystem::path& old_dir,
                                          const std::filesystem::path& new_dir,
                                          const GameManifest* manifest,
                                          const RecordCarrier& carry_records = {});
inline Result<std::uint64_t> relocate_game_files(const std::filesystem::path& old_dir,
                                                 const std::filesystem::path& new_dir,
                                                 const std::optional<GameManifest>& manifest,
                                                 const RecordCarrier& carry_records = {}) {
    return relocate_game_files(old_dir, new_dir, manifest ? &*manifest : nullptr, carry_records);
}

// Deletes the listed files and their ".part" files, the fixed game file names,
// and the launcher's own files (launcher_owned_files.h); directories stay.
// Fails, touching nothing, only while another process holds the folder's
// lock. Returns the bytes removed, the launcher's own records not counted.
// `manifest` may be null.
Result<std::uint64_t> uninstall_game_files(const std::filesystem::path& install_dir,
                                           const GameManifest* manifest);
inline Result<std::uint64_t> uninstall_game_files(const std::filesystem::path& install_dir,
                                                  const std::optional<GameManifest>& manifest) {
    return uninstall_game_files(install_dir, manifest ? &*manifest : nullptr);
}

} // namespace varnis
