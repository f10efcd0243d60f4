#include "core/pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varnis {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

} // namespace

PendingFile::PendingFile(const std::filesystem::path& target, FileAccess access)
    : target_(target),
      temp_(target.parent_path() / temporary_file_name(target.filename().native())),
      fd_(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 access == FileAccess::OwnerOnly ? 0600 : 0666)) {
    if (!fd_) {
        error_ = last_error();
    }
    open_ = static_cast<bool>(fd_);
}

PendingFile::~PendingFile() {
    discard();
}

bool PendingFile::write(std::string_view bytes) {
    if (error_) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = last_error();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PendingFile::restart() {
    if (!open_) {
        return false;
    }
    if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
        error_ = last_error();
        return false;
    }
    error_ = {};
    return true;
}

std::error_code PendingFile::commit() {
    if (error_) {
        discard();
        return error_;
    }
    const bool synced = ::fsync(fd_.get()) == 0;
    const auto sync_error = last_error();
    // A write the file system could not complete may show only here.
    const auto close_error = fd_.close();
    if (close_error || !synced) {
        error_ = synced ? close_error : sync_error;
        discard();
        return error_;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = last_error();
        discard();
        return error_;
    }
    open_ = false;
    return {};
}

void PendingFile::discard() {
    fd_.reset();
    if (open_) {
        ::unlink(temp_.c_str());
        open_ = false;
    }
}

} // namespace varnis
