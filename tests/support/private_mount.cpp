/*
 * Runs test code in a forked child with a mount namespace of its own, in which either a file is
 * bind-mounted over another path or a size-limited tmpfs is mounted on a folder. The child enters
 * the namespaces, makes all mounts private so the new mount does not reach the parent's view,
 * mounts, runs the body and reports through its exit status, which the parent waits for and
 * returns. argv_with_file_over builds the same setup as an unshare(1) command line for a separate
 * program.
 */
#include "support/private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/posix_io.h"

namespace varnis::test {

namespace fs = std::filesystem;

namespace {

// Succeeds only when the whole text went in with one write.
bool write_proc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// In the child: namespaces of its own, then `mount_it`.
bool enter_private_mounts(const std::function<bool()>& mount_it) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root can make the mount namespace directly; anyone else first makes a user namespace in
    // which they map to root, e.g. uid 1000 writes "0 1000 1", after denying setgroups as the
    // kernel requires before an unprivileged gid_map.
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            return false;
        }
    } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
               !write_proc("/proc/self/setgroups", "deny") ||
               !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
               !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return false;
    }
    // Without marking "/" recursively private, the mount below could propagate back to the
    // parent's namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && mount_it();
}

int run_with_mount(const std::function<bool()>& mount_it, const std::function<void()>& body) {
    // Forking leaves this process's own namespaces untouched.
    const pid_t child = ::fork();
    if (child < 0) {
        return kNoPrivateMounts;
    }
    if (child == 0) {
        // _exit skips the destructors and exit handlers copied from the test process.
        if (!enter_private_mounts(mount_it)) {
            ::_exit(kNoPrivateMounts);
        }
        // A failure the body records in the child becomes exit status 1 through HasFailure.
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    (void)sys::waitpid(child, status, 0);
    // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int run_with_file_over(const fs::path& source, const fs::path& target,
                       const std::function<void()>& body) {
    return run_with_mount(
        [&] { return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0; },
        body);
}

int run_with_tmpfs_at(const fs::path& target, std::size_t bytes,
                      const std::function<void()>& body) {
    const std::string options = "size=" + std::to_string(bytes);
    return run_with_mount(
        [&] { return ::mount("varnis-test", target.c_str(), "tmpfs", 0, options.c_str()) == 0; },
        body);
}

std::vector<std::string> argv_with_file_over(const fs::path& source, const fs::path& target,
                                             std::vector<std::string> argv) {
    // "-rm" also makes a user namespace mapping the caller to root; the script bind-mounts $1 over
    // $2, drops those two and execs the rest, with "sh" filling $0.
    std::vector<std::string> wrapped = {"unshare",
                                        ::geteuid() == 0 ? "-m" : "-rm",
                                        "--propagation",
                                        "private",
                                        "/bin/sh",
                                        "-c",
                                        R"(mount --bind "$1" "$2" && shift 2 && exec "$@")",
                                        "sh",
                                        source.string(),
                                        target.string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

bool private_mounts_available() {
    // A harmless bind of /dev/null over itself, tried once and cached for the process's lifetime.
    static const bool available = run_with_file_over("/dev/null", "/dev/null", [] {}) == 0;
    return available;
}

} // namespace varnis::test
