#pragma once

#include <filesystem>

#include "core/error_message.h"
#include "core/unique_fd.h"

namespace varnis {

// An exclusive advisory lock (flock) on a folder, held by an open descriptor:
// it covers other processes too and goes with the process, so a killed
// launcher leaves nothing behind that would lock the folder out.
class DirectoryLock {
public:
    DirectoryLock() = default;
    explicit DirectoryLock(UniqueFd fd) : fd_(std::move(fd)) {}

    // False when the folder could not be opened or the file system keeps no
    // such locks: the work then goes on unlocked and meets its own errors.
    bool held() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
};

// "Папка {} уже занята другим процессом" when another descriptor holds the
// folder's lock. Never waits.
Result<DirectoryLock> lock_directory(const std::filesystem::path& directory);

} // namespace varnis
