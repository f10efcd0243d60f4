#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/atomic_file.h"
#include "core/unique_fd.h"

namespace varnis {

// A file written beside the file it is to replace, under a temporary name
// (temporary_file_name), and put in its place only by `commit`: a reader or a
// crash sees the old file or the whole new one, never a torn mix. Going away
// uncommitted removes it.
class PendingFile {
public:
    // Creates the temporary file in `target`'s folder, with the mode that
    // `access` gives from the start; `error()` says why when that failed.
    explicit PendingFile(const std::filesystem::path& target,
                         FileAccess access = FileAccess::Shared);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The temporary file, readable by name until committed or discarded.
    const std::filesystem::path& path() const { return temp_; }
    // The first failure of creating or writing it.
    std::error_code error() const { return error_; }

    // Appends `bytes`; false (and `error()` set) when the write failed.
    bool write(std::string_view bytes);
    // Empties the file to be written again, forgetting a failed write;
    // false when it cannot be emptied.
    bool restart();
    // Flushes what was written to disk, so that a commit after it has only
    // to rename: a caller may flush on another thread while it reads the
    // file back, as long as neither writes meanwhile.
    [[nodiscard]] std::error_code flush();
    // Flushes the file to disk (unless nothing was written since `flush`)
    // and renames it over the target.
    [[nodiscard]] std::error_code commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    UniqueFd fd_;
    std::error_code error_;
    bool open_ = false;
    bool flushed_ = false;
};

} // namespace varnis
