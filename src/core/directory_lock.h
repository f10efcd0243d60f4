#pragma once

#include <filesystem>

#include "core/error_message.h"
#include "core/unique_fd.h"

namespace varnis {

// An exclusive advisory lock (flock) on a folder, held by an open descriptor:
// it covers other processes too and goes with the process, so a killed
// launcher leaves nothing behind that would lock the folder out.
//
// The lock belongs to the open file, which a child process shares from its
// start until it runs its program (the descriptor closes on exec). Closing
// alone would leave the folder locked while a child started by another
// thread is at that point, and this launcher's next synchronisation would
// meet its own lock as another process's; so the lock is let go explicitly
// first, which frees it for every copy at once.
class DirectoryLock {
public:
    DirectoryLock() = default;
    explicit DirectoryLock(UniqueFd fd) : fd_(std::move(fd)) {}
    DirectoryLock(DirectoryLock&&) noexcept = default;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() { unlock(); }

    // False when the folder could not be opened or the file system keeps no
    // such locks: the work then goes on unlocked and meets its own errors.
    bool held() const { return static_cast<bool>(fd_); }

private:
    void unlock() noexcept;

    UniqueFd fd_;
};

// "Папка {} уже занята другим процессом" when another descriptor holds the
// folder's lock. Never waits.
Result<DirectoryLock> lock_directory(const std::filesystem::path& directory);

} // namespace varnis
