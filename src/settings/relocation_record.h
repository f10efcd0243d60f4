#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnis {

// Told which paths a relocation carried from `old_dir` to `new_dir` (a
// manifest path, or a top-level name without a manifest, of which nothing is
// left in the old folder), while both folders are locked, so that the records
// the installer keeps about each folder follow their files. Must be safe to
// call again with the same paths: a kill may come between its writes.
using RecordCarrier =
    std::function<void(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir,
                       const std::vector<std::string>& moved)>;

// "logs/relocation.json" names, while a relocation runs, the folder it copies
// into and the folder and paths it moves from, written before the first file
// moves. After a kill it tells where temporary copies lie and which files may
// have changed folders with their records left behind. A side file: its own
// errors are ignored, and a missing or unreadable one means nothing to finish.
void note_relocation(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir,
                     const std::vector<std::string>& paths);
void clear_relocation_record();

// Of `paths` (as noted), those of which neither the file nor its ".part" is a
// regular file in `old_dir` any more: the ones a relocation carried away.
std::vector<std::string> paths_gone_from(const std::filesystem::path& old_dir,
                                         const std::vector<std::string>& paths);

// Finishes a relocation that a kill interrupted: the temporary copies it
// left anywhere below the new folder go, the records of the files it had
// moved are carried (when `carry_records` is given), then the note. A note
// whose folders another launcher holds stays for later.
void finish_interrupted_relocation(const RecordCarrier& carry_records);

} // namespace varnis
