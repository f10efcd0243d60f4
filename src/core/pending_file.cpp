/*
 * Creates a uniquely named temporary file beside a target, collects writes into it, and on commit
 * syncs, closes and renames it over the target; a failed commit removes the temporary file. The
 * first error sticks in error_ and makes later writes and the commit fail until restart clears it.
 * open_ marks that the temporary file exists on disk and still has to be unlinked.
 */
#include "core/pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "core/posix_io.h"

namespace varnis {

namespace {

// A name already taken (by chance, or planted by someone who may write to
// the folder) costs another random one, as with mkstemp.
constexpr int kNameAttempts = 16;

} // namespace

PendingFile::PendingFile(const std::filesystem::path& target, FileAccess access) : target_(target) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temp_ = target.parent_path() / temporary_file_name(target.filename().native());
        // O_EXCL makes creation fail with file_exists when the name is taken, so an existing file
        // is never opened or written; each such failure tries a fresh name.
        auto opened = sys::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                access == FileAccess::OwnerOnly ? 0600 : 0666);
        if (opened) {
            fd_ = std::move(*opened);
            error_ = {};
            open_ = true;
            return;
        }
        error_ = opened.error();
        // Any other error, such as a missing folder or no permission, would recur with every name,
        // so it ends the attempts.
        if (error_ != std::errc::file_exists) {
            return;
        }
    }
}

PendingFile::~PendingFile() {
    discard();
}

bool PendingFile::write(std::string_view bytes) {
    if (error_) {
        return false;
    }
    error_ = sys::write_all(fd_.get(), bytes);
    flushed_ = false;
    return !error_;
}

bool PendingFile::restart() {
    if (!open_) {
        return false;
    }
    if (const auto ec = sys::ftruncate(fd_.get(), 0)) {
        error_ = ec;
        return false;
    }
    if (const auto moved = sys::lseek(fd_.get(), 0, SEEK_SET); !moved) {
        error_ = moved.error();
        return false;
    }
    error_ = {};
    flushed_ = false;
    return true;
}

std::error_code PendingFile::flush() {
    if (!error_) {
        error_ = sys::fsync(fd_.get());
    }
    flushed_ = !error_;
    return error_;
}

std::error_code PendingFile::commit() {
    if (error_) {
        discard();
        return error_;
    }
    // The second fsync is skipped only when flush succeeded and nothing was written after it.
    const auto sync_error = flushed_ ? std::error_code() : sys::fsync(fd_.get());
    // A write the file system could not complete may show only here.
    const auto close_error = fd_.close();
    if (close_error || sync_error) {
        error_ = sync_error ? sync_error : close_error;
        discard();
        return error_;
    }
    if (const auto ec = sys::rename(temp_.c_str(), target_.c_str())) {
        error_ = ec;
        discard();
        return error_;
    }
    open_ = false;
    return {};
}

void PendingFile::discard() {
    fd_.reset();
    if (open_) {
        (void)sys::unlink(temp_.c_str());
        open_ = false;
    }
}

} // namespace varnis
