#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace varnis {

// Who may read a file the launcher writes: whoever the process's mask lets
// (0666 before it), or its owner alone (0600), for personal data. The mode is
// the temporary file's from its creation on, so the bytes are never readable
// by others for a moment, and a replaced file's wider mode goes with it.
enum class FileAccess { Shared, OwnerOnly };

// Replaces `path` with `bytes` so that a reader or a crash sees either the old
// file or the new one, never a torn mix: write a temporary file beside it,
// flush it to disk, then rename it over the target.
[[nodiscard]] std::error_code write_file_atomically(const std::filesystem::path& path,
                                                    std::string_view bytes,
                                                    FileAccess access = FileAccess::Shared);

// The same, with the bytes handed over part after part until `next_part`
// gives an empty one, so a large file need never be whole in memory. A part
// stays valid until the next call.
using FileParts = std::function<std::string_view()>;
[[nodiscard]] std::error_code write_file_atomically(const std::filesystem::path& path,
                                                    const FileParts& next_part,
                                                    FileAccess access = FileAccess::Shared);

// The same for text made a piece at a time: each call of `append` adds to
// `part` (a line, say) and says whether more is to come. The text goes to
// disk whenever about 64 KiB have gathered, so a large record is never whole
// in memory.
using TextPieces = std::function<bool(std::string& part)>;
[[nodiscard]] std::error_code write_text_atomically(const std::filesystem::path& path,
                                                    const TextPieces& append);

// ".<name>.tmp-<pid>-<n>": the name of a temporary file that will replace
// `name` in the same folder, <n> a random 64-bit number that no other
// process can guess.
inline constexpr std::string_view kTemporaryMark = ".tmp-";
std::string temporary_file_name(std::string_view name);

struct StaleTemporaryScan {
    // Also every folder below, links not followed.
    bool recursive = false;
};

// Deletes the temporary files in `directory` that a writer which no longer
// runs left behind when it was killed. Errors are ignored.
void remove_stale_temporary_files(const std::filesystem::path& directory,
                                  StaleTemporaryScan scan = {});

} // namespace varnis
