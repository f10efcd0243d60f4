#include "core/posix_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

TEST(PosixIoTest, ErrorTextIsTheSystemsWordingWithItsNumber) {
    struct Case {
        std::error_code ec;
        std::string text;
    };
    const std::vector<Case> cases = {
        {sys::errno_code(ENOENT), "No such file or directory (os error 2)"},
        {std::error_code(EACCES, std::system_category()), "Permission denied (os error 13)"},
        {sys::write_zero_error(), "failed to write whole buffer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_error_text(c.ec), c.text);
    }
    EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
    errno = EBADF;
    EXPECT_EQ(sys::last_error(), sys::errno_code(EBADF));
}

class PosixIoFileTest : public test::SandboxTest {};

TEST_F(PosixIoFileTest, OpensReadsAndWritesWithFailuresAsCodes) {
    auto written = sys::open("bytes", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_TRUE(written);
    EXPECT_FALSE(sys::write_all(written->get(), "first part, second part"));
    written->reset();

    const auto folder = sys::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(folder);
    const auto read_back = sys::open_at(folder->get(), "bytes", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(read_back);
    char buffer[64];
    const auto got = sys::read(read_back->get(), buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, *got), "first part, second part");
    EXPECT_EQ(sys::read(read_back->get(), buffer, sizeof buffer), 0u);

    // Reads at an offset leave the position where it was.
    ASSERT_EQ(::lseek(read_back->get(), 0, SEEK_SET), 0);
    EXPECT_FALSE(sys::pread_all(read_back->get(), buffer, 11, 12));
    EXPECT_EQ(std::string(buffer, 11), "second part");
    EXPECT_EQ(sys::pread_all(read_back->get(), buffer, 12, 12), sys::errno_code(EIO));
    EXPECT_EQ(sys::read(read_back->get(), buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "first");

    EXPECT_EQ(sys::open("missing", O_RDONLY).error(), sys::errno_code(ENOENT));
    EXPECT_EQ(sys::open_at(folder->get(), "bytes", O_RDONLY | O_DIRECTORY).error(),
              sys::errno_code(ENOTDIR));
    EXPECT_EQ(sys::write(read_back->get(), "x", 1).error(), sys::errno_code(EBADF));
    EXPECT_EQ(sys::write_all(read_back->get(), "x"), sys::errno_code(EBADF));
    int status = 0;
    EXPECT_EQ(sys::waitpid(::getpid(), status, WNOHANG).error(), sys::errno_code(ECHILD));
}

std::atomic<int> g_interruptions{0};

void count_interruption(int) {
    g_interruptions.fetch_add(1);
}

// Whether the thread `tid` of this process sleeps in a system call now.
bool sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
           line[end_of_name + 2] == 'S';
}

// Runs `blocking` on a thread of its own, and once that thread sleeps in its
// call interrupts it with a signal whose handler does not restart calls, then
// runs `release`. The handler runs on the way out of the call, so by then the
// call has failed with EINTR.
template <typename Blocking, typename Release>
void interrupted(Blocking blocking, Release release) {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    g_interruptions.store(0);
    std::atomic<pid_t> tid{0};
    std::thread thread([&] {
        tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        blocking();
    });
    while (tid.load() == 0 || !sleeping(tid.load())) {
        std::this_thread::yield();
    }
    ::pthread_kill(thread.native_handle(), SIGUSR1);
    while (g_interruptions.load() == 0) {
        std::this_thread::yield();
    }
    release();
    thread.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(PosixIoTest, AnInterruptedReadIsMadeAgain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd reading(ends[0]);
    const UniqueFd writing(ends[1]);
    SysResult<std::size_t> got = 0u;
    char buffer[8];
    interrupted([&] { got = sys::read(reading.get(), buffer, sizeof buffer); },
                [&] { ASSERT_FALSE(sys::write_all(writing.get(), "late")); });
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, *got), "late");
    EXPECT_EQ(g_interruptions.load(), 1);
}

TEST(PosixIoTest, AnInterruptedPollComesBackAsOneInWhichNothingHappened) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd reading(ends[0]);
    const UniqueFd writing(ends[1]);
    pollfd fd{reading.get(), POLLIN, POLLIN};
    SysResult<int> ready = -1;
    // The handler has run, so the call has come back already: were it made
    // again, this byte would wake it with an event.
    interrupted([&] { ready = sys::poll(&fd, 1, -1); },
                [&] { ASSERT_FALSE(sys::write_all(writing.get(), "x")); });
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(fd.revents, 0);
}

} // namespace
} // namespace varnis
