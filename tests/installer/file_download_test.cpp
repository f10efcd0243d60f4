#include "installer/file_download.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <latch>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/quoted_path.h"
#include "core/task_runtime.h"
#include "installer_fixture.h"
#include "support/loopback_port.h"
#include "support/scripted_http_server.h"

namespace {

// Names of the files this process truncated, as their descriptors named them.
std::mutex truncated_mutex;
std::vector<std::string> truncated_names;

} // namespace

// Every ftruncate(2) of this test program passes here on its way to the C
// library: the installer's calls bind to this definition, so a test sees each
// truncation as the call is made.
extern "C" int ftruncate(int fd, off_t length) {
    using Truncate = int (*)(int, off_t);
    static const auto next = reinterpret_cast<Truncate>(::dlsym(RTLD_NEXT, "ftruncate"));
    char name[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (const auto n = ::readlink(link.c_str(), name, sizeof name - 1); n > 0) {
        std::lock_guard lock(truncated_mutex);
        truncated_names.emplace_back(name, static_cast<std::size_t>(n));
    }
    return next(fd, length);
}

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using test::ScriptedConnection;
using test::ScriptedRequest;

struct ServeOptions {
    // Body bytes sent before the connection is cut.
    std::size_t limit = std::string::npos;
    // False sends a 200 with neither length nor range.
    bool announce_length = true;
};

// Serves `bytes` from the requested "bytes=N-" offset with 206 (or whole with
// 200), sending at most `options.limit` body bytes.
void serve(const ScriptedRequest& request, ScriptedConnection& connection, std::string_view bytes,
           ServeOptions options = {}) {
    const std::uint64_t start = std::min<std::uint64_t>(test::range_start(request), bytes.size());
    const std::string_view rest = bytes.substr(start);
    std::string head;
    if (!options.announce_length) {
        head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    } else if (request.range) {
        head = test::response_head("206 Partial Content", rest.size(),
                                   fmt::format("Content-Range: bytes {}-{}/{}\r\n", start,
                                               bytes.size() - 1, bytes.size()));
    } else {
        head = test::response_head("200 OK", rest.size());
    }
    connection.send(head);
    connection.send(rest.substr(0, options.limit));
}

class FileDownloadTest : public test::InstallerTest {
protected:
    FileDownloadTest() { fs::create_directories(install_dir()); }

    Result<DownloadOutcome> download(const std::string& base, const ManifestFileEntry& entry,
                                     std::uint64_t delay_ms = 0, bool untouched = false) {
        TransferMeter meter;
        return download_single_file_with_resume({.meter = meter,
                                                 .server = server_,
                                                 .session = session_,
                                                 .base = base,
                                                 .install_dir = install_dir(),
                                                 .entry = entry,
                                                 .installer = *installer_,
                                                 .per_chunk_delay_ms = delay_ms,
                                                 .stall_timeout = stall_timeout_,
                                                 .unreachable_grace = unreachable_grace_,
                                                 .untouched = untouched});
    }
    // Downloads on a task while this thread notes the highest value that
    // `sample` reads of the installer state meanwhile.
    struct Watched {
        Result<DownloadOutcome> result;
        std::uint64_t highest = 0;
    };
    Watched download_watching(const std::string& base, const ManifestFileEntry& entry,
                              RelaxedAtomic<std::uint64_t> InstallerState::*sample) {
        std::atomic<bool> done{false};
        auto task = TaskRuntime::shared().spawn([&] {
            auto result = download(base, entry);
            done = true;
            return result;
        });
        std::uint64_t highest = 0;
        while (!done) {
            highest = std::max(highest, ((*installer_).*sample).load());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return {task.join(), std::max(highest, ((*installer_).*sample).load())};
    }
    fs::path partial(const test::ContentFile& file) const {
        return install_dir() / (file.path + ".part");
    }
    static std::vector<std::optional<std::string>> ranges(const test::ScriptedHttpServer& server) {
        std::vector<std::optional<std::string>> out;
        for (const auto& request : server.requests()) {
            out.push_back(request.range);
        }
        return out;
    }

    DownloadSession session_;
    ServerReach server_;
    std::chrono::milliseconds stall_timeout_ = kDefaultStallTimeout;
    std::chrono::milliseconds unreachable_grace_ = kUnreachableGrace;
    const test::ContentFile file_{"a.bin", test::random_bytes(5000, 7)};
};

TEST_F(FileDownloadTest, FreshDownloadInstallsAndCounts) {
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, file_.bytes); });
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_FALSE(fs::exists(partial(file_)));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 5000u);
    EXPECT_GT(installer_->speed_bps.load(), 0u);
    EXPECT_EQ(server.requests().at(0).target, "/files/a.bin");
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_THAT(log(), HasSubstr("[INFO] Installed \"a.bin\" (5000 bytes, sha256 OK)\n"));
}

TEST_F(FileDownloadTest, PartialFileResumesWithRangeAndAppends) {
    test::write_file(partial(file_), file_.bytes.substr(0, 600));
    installer_->downloaded_bytes.store(600);
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, file_.bytes); });
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{"bytes=600-"}));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 5000u);
    EXPECT_THAT(
        log(),
        HasSubstr("[INFO] Resuming \"a.bin\" from byte 600 / 5000 via HTTP Range (attempt 1/3)"));
}

TEST_F(FileDownloadTest, RangeAnsweredWithWholeFileRestartsFromZero) {
    test::write_file(partial(file_), file_.bytes.substr(0, 600));
    installer_->downloaded_bytes.store(600);
    test::ScriptedHttpServer server([&](const ScriptedRequest&, ScriptedConnection& c) {
        c.send(test::response_head("200 OK", file_.bytes.size()));
        c.send(file_.bytes);
    });
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{"bytes=600-"}));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 5000u);
}

TEST_F(FileDownloadTest, OverlongPartialIsDroppedAndItsBytesUncounted) {
    test::write_file(partial(file_), std::string(6000, 'x'));
    installer_->downloaded_bytes.store(5000);
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, file_.bytes); });
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 5000u);
}

TEST_F(FileDownloadTest, BodyCutOnEveryAttemptResumesTwiceThenFails) {
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        serve(r, c, file_.bytes, {.limit = 1000});
    });
    const auto result = download(server.base_url(), test::entry_for(file_));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Обрыв потока a.bin: ")) << result.error().text;
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{std::nullopt, "bytes=1000-",
                                                                       "bytes=2000-"}));
    EXPECT_EQ(test::read_file(partial(file_)), file_.bytes.substr(0, 3000));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 3000u);
    const auto text = log();
    EXPECT_EQ(test::count_of(text, "[WARN] Обрыв потока \"a.bin\": "), 3u);
    EXPECT_THAT(text,
                HasSubstr("Resuming \"a.bin\" from byte 2000 / 5000 via HTTP Range (attempt 3/3)"));
}

TEST_F(FileDownloadTest, BodyCutOnTheFirstAttemptOnlyEndsWithTheWholeFile) {
    std::atomic<int> calls{0};
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        serve(r, c, file_.bytes, {.limit = calls++ == 0 ? 1000 : std::string::npos});
    });
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(ranges(server),
              (std::vector<std::optional<std::string>>{std::nullopt, "bytes=1000-"}));
    EXPECT_EQ(test::count_of(log(), "[WARN] Обрыв потока \"a.bin\": "), 1u);
}

TEST_F(FileDownloadTest, BodyEndingShortWithoutLengthIsAConnectionBreak) {
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        serve(r, c, file_.bytes, {.limit = 1000, .announce_length = false});
    });
    const auto result = download(server.base_url(), test::entry_for(file_));
    ASSERT_FALSE(result);
    // Each attempt without a length answers 200, which restarts the file.
    EXPECT_EQ(result.error().text, "Обрыв соединения посреди файла a.bin (1000/5000 байт), "
                                   "докачка с места обрыва (попытка 3/3)");
    EXPECT_EQ(test::count_of(log(), "[WARN] Обрыв соединения посреди файла \"a.bin\""), 3u);
    EXPECT_EQ(test::read_file(partial(file_)).size(), 1000u);
}

TEST_F(FileDownloadTest, WrongDigestThreeTimesDeletesThePartialEachTime) {
    const std::string other = test::random_bytes(5000, 8);
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, other); });
    const auto entry = test::entry_for(file_);
    const auto result = download(server.base_url(), entry);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Контрольная сумма файла a.bin не совпала после 3 попыток");
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>(3, std::nullopt)));
    EXPECT_FALSE(fs::exists(partial(file_)));
    EXPECT_FALSE(fs::exists(install_dir() / file_.path));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 0u);
    EXPECT_THAT(log(),
                HasSubstr(fmt::format(
                    "[WARN] SHA-256 mismatch for \"a.bin\" (attempt 3/3): expected {}, got {}\n",
                    entry.sha256(), test::sha256_hex(other))));
}

// A body that would make the partial file longer than the entry is cut off
// there and treated like a wrong digest, whether its length is announced or
// not, and whether the file starts at byte 0 or is resumed.
TEST_F(FileDownloadTest, BodyPastTheSizeIsCutOffAndCountsAsAWrongDigest) {
    struct Case {
        const char* name;
        std::size_t present; // bytes of a good partial file at the start
        bool announce_length;
    };
    for (const auto& c :
         {Case{"endless body", 0, false}, Case{"announced too long", 0, true},
          Case{"resumed, endless", 600, false}, Case{"resumed, announced too long", 600, true}}) {
        SCOPED_TRACE(c.name);
        if (c.present > 0) {
            test::write_file(partial(file_), file_.bytes.substr(0, c.present));
        }
        installer_->downloaded_bytes.store(c.present);
        const std::string garbage(64 * 1024, 'g');
        test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& conn) {
            const std::uint64_t start = test::range_start(r);
            const std::string status = r.range ? "206 Partial Content" : "200 OK";
            conn.send(c.announce_length
                          ? test::response_head(status, file_.bytes.size() - start + 1)
                          : "HTTP/1.1 " + status + "\r\nConnection: close\r\n\r\n");
            // The right bytes, then more than the file holds; bounded so a
            // client that never stops cannot hang the test.
            if (!conn.send(std::string_view(file_.bytes).substr(start))) {
                return;
            }
            for (int i = 0; i < 512 && conn.send(garbage); ++i) {
            }
        });
        const auto [result, highest] = download_watching(server.base_url(), test::entry_for(file_),
                                                         &InstallerState::downloaded_bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, "Контрольная сумма файла a.bin не совпала после 3 попыток");
        EXPECT_LE(highest, file_.bytes.size());
        EXPECT_EQ(installer_->downloaded_bytes.load(), 0u);
        EXPECT_FALSE(fs::exists(partial(file_)));
        EXPECT_FALSE(fs::exists(install_dir() / file_.path));
        // The resumed partial goes with the first refusal: the later attempts
        // start from byte 0.
        const auto expected_ranges =
            c.present > 0
                ? std::vector<std::optional<std::string>>{"bytes=600-", std::nullopt, std::nullopt}
                : std::vector<std::optional<std::string>>(3, std::nullopt);
        EXPECT_EQ(ranges(server), expected_ranges);
        EXPECT_THAT(
            log(),
            HasSubstr("[WARN] Body of \"a.bin\" runs past its size of 5000 bytes (attempt 3/3)\n"));
    }
}

// A partial file that the server cannot continue (416, say one left by an
// older build of the file) is dropped and the file fetched from byte 0.
TEST_F(FileDownloadTest, RangeNotSatisfiableDropsThePartialAndStartsFromZero) {
    test::write_file(partial(file_), std::string(600, 'o'));
    installer_->downloaded_bytes.store(600);
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        if (r.range) {
            c.send(test::response_head("416 Range Not Satisfiable", 0,
                                       fmt::format("Content-Range: bytes */{}\r\n", 300)));
            return;
        }
        serve(r, c, file_.bytes);
    });
    const auto watched = download_watching(server.base_url(), test::entry_for(file_),
                                           &InstallerState::downloaded_bytes);
    ASSERT_TRUE(watched.result);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(ranges(server),
              (std::vector<std::optional<std::string>>{"bytes=600-", std::nullopt}));
    EXPECT_EQ(installer_->downloaded_bytes.load(), 5000u);
    EXPECT_LE(watched.highest, 5000u);

    // Refused on every attempt: the status is the answer, and no partial
    // file is left to refuse again.
    test::write_file(partial(file_), std::string(600, 'o'));
    fs::remove(install_dir() / file_.path);
    test::ScriptedHttpServer refusing([&](const ScriptedRequest& r, ScriptedConnection& c) {
        c.send(test::response_head(r.range ? "416 Range Not Satisfiable" : "404 Not Found", 0));
    });
    const auto result = download(refusing.base_url(), test::entry_for(file_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "HTTP 404 Not Found при скачивании a.bin");
    EXPECT_FALSE(fs::exists(partial(file_)));
}

TEST_F(FileDownloadTest, ErrorStatusIsRetriedSilentlyThenReported) {
    struct Case {
        const char* status;
        const char* message;
    };
    for (const auto& c : {Case{"404 Not Found", "HTTP 404 Not Found при скачивании a.bin"},
                          Case{"599 Odd", "HTTP 599 <unknown status code> при скачивании a.bin"}}) {
        test::ScriptedHttpServer server([&](const ScriptedRequest&, ScriptedConnection& conn) {
            conn.send(test::response_head(c.status, 3));
            conn.send("no!");
        });
        const auto result = download(server.base_url(), test::entry_for(file_));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.message);
        EXPECT_EQ(server.requests().size(), 3u);
        EXPECT_FALSE(fs::exists(partial(file_)));
    }
    EXPECT_THAT(log(), Not(HasSubstr("[WARN]")));
}

// With a grace of 1.5 s the waits are 1 s and 0.5 s: the third attempt comes
// as the grace runs out and is the last.
TEST_F(FileDownloadTest, NoServerIsANetworkErrorOnceTheGraceTimeIsOver) {
    unreachable_grace_ = std::chrono::milliseconds(1500);
    const std::string base = fmt::format("http://127.0.0.1:{}", test::free_loopback_port());
    const auto result = download(base, test::entry_for(file_));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Ошибка сети при скачивании a.bin: "))
        << result.error().text;
    EXPECT_EQ(test::count_of(log(), "[WARN] Network error downloading " + base + "/files/a.bin"),
              3u);
}

TEST_F(FileDownloadTest, RedirectsAreFollowedAndOddBytesOfTheAddressEncoded) {
    const test::ContentFile spaced{"my file.bin", "spaced"};
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        if (r.target == "/files/my%20file.bin") {
            c.send(test::response_head("302 Found", 0, "Location: /real\r\n"));
        } else {
            serve(r, c, spaced.bytes);
        }
    });
    ASSERT_EQ(download(server.base_url() + "//", test::entry_for(spaced)),
              DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(spaced));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/real");
}

TEST_F(FileDownloadTest, EmptyFileIsCreatedWithoutRange) {
    const test::ContentFile empty{"empty.bin", ""};
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, empty.bytes); });
    ASSERT_EQ(download(server.base_url(), test::entry_for(empty)), DownloadOutcome::Installed);
    EXPECT_TRUE(fs::is_regular_file(install_dir() / "empty.bin"));
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(FileDownloadTest, ClearsWhatStandsInTheWayAndMarksExecutables) {
    const test::ContentFile game{"Game.app/Contents/MacOS/Game", "#!/bin/sh\n"};
    const test::ContentFile data{"data/a.pak", "pak"};
    const test::ContentFile readme{"docs/readme.txt", "read me"};
    test::write_file(install_dir() / "data", "a file where a folder belongs");
    test::write_file(install_dir() / "docs/readme.txt/inner", "a folder where a file belongs");
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        for (const auto* file : {&game, &data, &readme}) {
            if (r.target == "/files/" + file->path) {
                serve(r, c, file->bytes);
            }
        }
    });
    for (const auto* file : {&game, &data, &readme}) {
        ASSERT_EQ(download(server.base_url(), test::entry_for(*file)), DownloadOutcome::Installed)
            << file->path;
        EXPECT_TRUE(installed_as(*file)) << file->path;
    }
    const auto mode = [&](const test::ContentFile& f) {
        return fs::status(install_dir() / f.path).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode(game), static_cast<fs::perms>(0755));
    EXPECT_EQ(mode(readme) & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(FileDownloadTest, PauseMidFileKeepsThePartialAndTheNextCallResumes) {
    std::latch released(1);
    std::atomic<bool> first{true};
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        if (!first.exchange(false)) {
            serve(r, c, file_.bytes);
            return;
        }
        c.send(test::response_head("200 OK", file_.bytes.size()));
        c.send(std::string_view(file_.bytes).substr(0, 2000));
        released.wait();
        c.send(std::string_view(file_.bytes).substr(2000));
    });
    const auto entry = test::entry_for(file_);
    auto paused = TaskRuntime::shared().spawn([&] { return download(server.base_url(), entry); });
    ASSERT_TRUE(test::wait_until([&] { return installer_->downloaded_bytes.load() >= 2000; }));
    // What is counted is on disk already, not in a buffer of ours.
    EXPECT_EQ(fs::file_size(partial(file_)), 2000u);
    installer_->paused.store(true);
    released.count_down();
    const auto result = paused.join();
    EXPECT_EQ(result, DownloadOutcome::Paused);
    EXPECT_EQ(test::read_file(partial(file_)), file_.bytes.substr(0, 2000));
    EXPECT_THAT(log(), HasSubstr("[INFO] Download paused on \"a.bin\"\n"));

    // Paused before an attempt: nothing is sent.
    EXPECT_EQ(download(server.base_url(), entry), DownloadOutcome::Paused);
    EXPECT_EQ(server.requests().size(), 1u);

    installer_->paused.store(false);
    ASSERT_EQ(download(server.base_url(), entry), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(server.requests().back().range, "bytes=2000-");
}

// A connection that stops sending delivers no chunk to notice a pause at;
// the pause still ends the download.
TEST_F(FileDownloadTest, PauseEndsAStalledTransfer) {
    std::latch released(1);
    test::ScriptedHttpServer server([&](const ScriptedRequest&, ScriptedConnection& c) {
        c.send(test::response_head("200 OK", file_.bytes.size()));
        c.send(std::string_view(file_.bytes).substr(0, 100));
        released.wait();
    });
    auto paused = TaskRuntime::shared().spawn(
        [&] { return download(server.base_url(), test::entry_for(file_)); });
    ASSERT_TRUE(test::wait_until([&] { return installer_->downloaded_bytes.load() >= 100; }));
    installer_->paused.store(true);
    const auto result = paused.join();
    released.count_down();
    EXPECT_EQ(result, DownloadOutcome::Paused);
    EXPECT_EQ(test::read_file(partial(file_)).size(), 100u);
}

TEST_F(FileDownloadTest, SpeedLimitHoldsTheReportedSpeedAtTheLimit) {
    const test::ContentFile big{"big.bin", test::random_bytes(3 * 1024 * 1024, 5)};
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, big.bytes); });
    const std::uint64_t limit = 8192 * 1024;
    installer_->speed_limit_kbps.store(8192);
    const auto watched =
        download_watching(server.base_url(), test::entry_for(big), &InstallerState::speed_bps);
    ASSERT_TRUE(watched.result);
    EXPECT_TRUE(installed_as(big));
    EXPECT_LE(watched.highest, limit);
    EXPECT_GE(installer_->speed_bps.load(), limit * 9 / 10);
}

// A connection that goes quiet without closing ends after the stall time like
// a dropped one, and the next attempt resumes; meanwhile the speed shown falls
// to 0.
TEST_F(FileDownloadTest, AStalledConnectionEndsAndTheNextAttemptResumes) {
    const test::ContentFile big{"big.bin", test::random_bytes(256UL * 1024, 9)};
    std::atomic<int> calls{0};
    test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& c) {
        if (calls++ > 0) {
            serve(r, c, big.bytes);
            return;
        }
        c.send(test::response_head("200 OK", big.bytes.size()));
        c.send(std::string_view(big.bytes).substr(0, 64UL * 1024));
        c.hang();
    });
    stall_timeout_ = std::chrono::milliseconds(2500);
    std::atomic<bool> done{false};
    auto task = TaskRuntime::shared().spawn([&] {
        auto result = download(server.base_url(), test::entry_for(big));
        done = true;
        return result;
    });
    ASSERT_TRUE(
        test::wait_until([&] { return installer_->downloaded_bytes.load() >= 64UL * 1024; }));
    // Nothing arrives now: the speed falls to 0 long before the stall time.
    const bool fell = test::wait_until([&] { return installer_->speed_bps.load() == 0 || done; },
                                       std::chrono::seconds(10));
    EXPECT_TRUE(fell);
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(task.join(), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(big));
    EXPECT_EQ(ranges(server),
              (std::vector<std::optional<std::string>>{std::nullopt, "bytes=65536-"}));
    const auto text = log();
    EXPECT_THAT(text, HasSubstr("[WARN] Обрыв потока \"big.bin\": no data received for 2500 ms\n"));
    // The stalled attempt moved the file forward by 64 KiB: still attempt 1.
    EXPECT_THAT(text, HasSubstr("Resuming \"big.bin\" from byte 65536 / 262144 via HTTP Range "
                                "(attempt 1/3)"));
}

// A link that drops every 100 KiB still finishes in one call: every attempt
// that moved the partial file forward by 64 KiB or more leaves the count of
// attempts alone. One that drops after a byte fails after three attempts.
TEST_F(FileDownloadTest, AttemptsThatMakeProgressDoNotUseUpTheAttempts) {
    struct Case {
        const char* name;
        std::size_t cut_after;
        bool installs;
    };
    const test::ContentFile big{"big.bin", test::random_bytes(4UL * 1024 * 1024, 10)};
    for (const auto& c :
         {Case{"every 100 KiB", 100UL * 1024, true}, Case{"after 1 byte", 1, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(install_dir() / big.path);
        fs::remove(partial(big));
        installer_->downloaded_bytes.store(0);
        test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& conn) {
            serve(r, conn, big.bytes, {.limit = c.cut_after});
        });
        const auto result = download(server.base_url(), test::entry_for(big));
        const std::size_t requests = server.requests().size();
        if (c.installs) {
            ASSERT_EQ(result, DownloadOutcome::Installed);
            EXPECT_TRUE(installed_as(big));
            EXPECT_EQ(requests, (big.bytes.size() + c.cut_after - 1) / c.cut_after);
            EXPECT_THAT(log(), Not(HasSubstr("(attempt 2/3)")));
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().text.starts_with("Обрыв потока big.bin: "))
                << result.error().text;
            EXPECT_EQ(requests, 3u);
            EXPECT_EQ(test::read_file(partial(big)).size(), 3u);
            EXPECT_THAT(log(), HasSubstr("Resuming \"big.bin\" from byte 2 / 4194304 via HTTP "
                                         "Range (attempt 3/3)"));
        }
    }
}

// A redirect to another protocol is refused before any connection is made:
// the port it names sees no connection.
TEST_F(FileDownloadTest, ARedirectToFtpMakesNoConnection) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string ftp = fmt::format("ftp://127.0.0.1:{}/a.bin", ntohs(address.sin_port));
    test::ScriptedHttpServer server([&](const ScriptedRequest&, ScriptedConnection& c) {
        c.send(test::response_head("302 Found", 0, "Location: " + ftp + "\r\n"));
    });
    const auto result = download(server.base_url(), test::entry_for(file_));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Ошибка сети при скачивании a.bin: "))
        << result.error().text;
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
}

// What stands at the partial file's name and is no regular file: a FIFO goes
// and the file is fetched from byte 0 without the open ever waiting; a folder
// stays and fails the creation with the system's reason.
TEST_F(FileDownloadTest, ASpecialFileAtThePartialNameIsClearedAndAFolderIsReported) {
    test::ScriptedHttpServer server(
        [&](const ScriptedRequest& r, ScriptedConnection& c) { serve(r, c, file_.bytes); });
    ASSERT_EQ(::mkfifo(partial(file_).c_str(), 0666), 0);
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{std::nullopt}));

    // A socket bound there goes the same way.
    fs::remove(install_dir() / file_.path);
    const int unix_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un bound{};
    bound.sun_family = AF_UNIX;
    const std::string socket_path = partial(file_).string();
    ASSERT_LT(socket_path.size(), sizeof bound.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), bound.sun_path);
    ASSERT_EQ(::bind(unix_socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
    EXPECT_TRUE(installed_as(file_));
    ::close(unix_socket);

    fs::remove(install_dir() / file_.path);
    fs::create_directories(partial(file_) / "inside");
    const auto result = download(server.base_url(), test::entry_for(file_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, fmt::format("Ошибка создания {}: Is a directory (os error 21)",
                                               quoted_path(partial(file_))));
    EXPECT_TRUE(fs::is_directory(partial(file_) / "inside"));
}

// A partial file that is also a file outside the game (a hard link) is never
// written through, whether it had the second name before the attempt looked
// or gained it while the request was on its way: its name here goes, the file
// is fetched from byte 0 and the outside file keeps every byte.
TEST_F(FileDownloadTest, AHardLinkedPartialIsNeverWrittenThrough) {
    struct Case {
        const char* name;
        std::string outside;
        // Else linked by the server once the request has arrived.
        bool linked_before;
        bool server_ignores_range;
        std::vector<std::optional<std::string>> ranges;
    };
    const std::string prefix = file_.bytes.substr(0, 600);
    const std::string other = test::random_bytes(600, 8);
    const std::vector<Case> cases = {
        {"linked before, a prefix", prefix, true, false, {std::nullopt}},
        {"linked before, other bytes", other, true, true, {std::nullopt}},
        {"linked before, longer than the file",
         test::random_bytes(8000, 9),
         true,
         false,
         {std::nullopt}},
        {"linked on the way, answered 206", prefix, false, false, {"bytes=600-", std::nullopt}},
        {"linked on the way, answered 200", other, false, true, {"bytes=600-"}},
    };
    const fs::path outside = sandbox_path() / "outside" / "notes.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install_dir() / file_.path);
        fs::remove(outside);
        installer_->downloaded_bytes.store(0);
        std::atomic<bool> first{true};
        test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& conn) {
            if (first.exchange(false) && !c.linked_before) {
                fs::create_hard_link(partial(file_), outside);
            }
            serve(c.server_ignores_range ? ScriptedRequest{} : r, conn, file_.bytes);
        });
        test::write_file(c.linked_before ? outside : partial(file_), c.outside);
        if (c.linked_before) {
            fs::create_hard_link(outside, partial(file_));
        }
        ASSERT_EQ(download(server.base_url(), test::entry_for(file_)), DownloadOutcome::Installed);
        EXPECT_TRUE(installed_as(file_));
        EXPECT_FALSE(fs::exists(partial(file_)));
        EXPECT_EQ(test::read_file(outside), c.outside);
        EXPECT_EQ(fs::hard_link_count(outside), 1u);
        EXPECT_EQ(fs::hard_link_count(install_dir() / file_.path), 1u);
        EXPECT_EQ(ranges(server), c.ranges);
        EXPECT_EQ(installer_->downloaded_bytes.load(), 5000u);
    }
}

// A partial file made for the download is never truncated: it is empty, and
// on ext4 a truncation would also have its close write it back. Only bytes
// that were there before are cut, when the file starts again from byte 0.
// The same holds when the synchronisation's scan vouched that nothing was
// there, and when something came meanwhile after all.
TEST_F(FileDownloadTest, AFreshPartialIsNeverTruncated) {
    struct Case {
        const char* name;
        const test::ContentFile& file;
        // The partial file's bytes before the download, if any.
        std::optional<std::string> before;
        bool untouched;
        bool server_ignores_range;
        std::size_t truncations;
    };
    const test::ContentFile empty{"empty.bin", ""};
    const std::vector<Case> cases = {
        {"nothing there", file_, std::nullopt, false, false, 0},
        {"nothing there, as the scan saw", file_, std::nullopt, true, false, 0},
        {"an empty entry", empty, std::nullopt, false, false, 0},
        {"an empty entry, as the scan saw", empty, std::nullopt, true, false, 0},
        {"an empty partial left before", file_, "", false, false, 0},
        {"bytes there, the range refused", file_, file_.bytes.substr(0, 600), false, true, 1},
        {"bytes there after the scan looked", file_, test::random_bytes(600, 3), true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install_dir() / c.file.path);
        fs::remove(partial(c.file));
        if (c.before) {
            test::write_file(partial(c.file), *c.before);
        }
        test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& conn) {
            serve(c.server_ignores_range ? ScriptedRequest{} : r, conn, c.file.bytes);
        });
        {
            std::lock_guard lock(truncated_mutex);
            truncated_names.clear();
        }
        ASSERT_EQ(download(server.base_url(), test::entry_for(c.file), 0, c.untouched),
                  DownloadOutcome::Installed);
        EXPECT_TRUE(installed_as(c.file));
        std::lock_guard lock(truncated_mutex);
        EXPECT_EQ(truncated_names.size(), c.truncations);
        for (const auto& name : truncated_names) {
            EXPECT_EQ(fs::path(name).filename(), partial(c.file).filename());
        }
    }
}

// A body in a coding that libcurl, asked for none, hands over undecoded is not
// the file: the download fails at once naming the coding, and the partial file
// (which may hold such bytes from before) goes with its bytes off the
// counter. Codings that leave the body as it is do not matter.
TEST_F(FileDownloadTest, ABodyInAContentCodingFailsNamingItAndDropsThePartial) {
    struct Case {
        const char* headers;
        bool chunked;
        const char* coding;
    };
    const std::vector<Case> cases = {
        {"Content-Encoding: gzip\r\n", false, "Content-Encoding: gzip"},
        {"Content-Encoding: identity\r\nContent-Encoding: br\r\n", false, "Content-Encoding: br"},
        {"Transfer-Encoding: gzip, chunked\r\n", true, "Transfer-Encoding: gzip"},
        {"Content-Encoding: identity\r\n", false, nullptr},
        {"Transfer-Encoding: chunked\r\n", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        fs::remove(install_dir() / file_.path);
        test::write_file(partial(file_), file_.bytes.substr(0, 600));
        installer_->downloaded_bytes.store(600);
        test::ScriptedHttpServer server([&](const ScriptedRequest& r, ScriptedConnection& conn) {
            const std::string_view rest =
                std::string_view(file_.bytes).substr(test::range_start(r));
            const std::string status = r.range ? "206 Partial Content" : "200 OK";
            if (c.chunked) {
                conn.send(
                    fmt::format("HTTP/1.1 {}\r\n{}Connection: close\r\n\r\n{:x}\r\n{}\r\n0\r\n\r\n",
                                status, c.headers, rest.size(), rest));
            } else {
                conn.send(test::response_head(status, rest.size(), c.headers));
                conn.send(rest);
            }
        });
        const auto result = download(server.base_url(), test::entry_for(file_));
        if (c.coding == nullptr) {
            ASSERT_EQ(result, DownloadOutcome::Installed);
            EXPECT_TRUE(installed_as(file_));
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text,
                  fmt::format("Сервер прислал файл a.bin в кодировке {}, а принимается только "
                              "файл как есть",
                              c.coding));
        EXPECT_EQ(ranges(server), (std::vector<std::optional<std::string>>{"bytes=600-"}));
        EXPECT_FALSE(fs::exists(partial(file_)));
        EXPECT_FALSE(fs::exists(install_dir() / file_.path));
        EXPECT_EQ(installer_->downloaded_bytes.load(), 0u);
    }
}

// A pause while the download waits before its next attempt ends the wait:
// no further request is sent.
TEST_F(FileDownloadTest, PauseEndsTheWaitBetweenAttempts) {
    test::ScriptedHttpServer server([&](const ScriptedRequest&, ScriptedConnection& c) {
        c.send(test::response_head("503 Service Unavailable", 0));
    });
    auto task = TaskRuntime::shared().spawn(
        [&] { return download(server.base_url(), test::entry_for(file_)); });
    ASSERT_TRUE(test::wait_until([&] { return server.requests().size() == 1; }));
    installer_->paused.store(true);
    EXPECT_EQ(task.join(), DownloadOutcome::Paused);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The waits for a server that is away grow, and a pause ends them as well.
TEST_F(FileDownloadTest, PauseEndsTheWaitForAServerThatIsAway) {
    const std::string base = fmt::format("http://127.0.0.1:{}", test::free_loopback_port());
    const std::string warning = "[WARN] Network error downloading " + base + "/files/a.bin";
    auto task = TaskRuntime::shared().spawn([&] { return download(base, test::entry_for(file_)); });
    // The second attempt came after 1 s; the third would come after 2 s more.
    ASSERT_TRUE(test::wait_until([&] { return test::count_of(log(), warning) == 2; }));
    installer_->paused.store(true);
    EXPECT_EQ(task.join(), DownloadOutcome::Paused);
    EXPECT_EQ(test::count_of(log(), warning), 2u);
    EXPECT_THAT(log(), HasSubstr("(attempt 1/3): "));
    EXPECT_THAT(log(), Not(HasSubstr("(attempt 2/3)")));
}

} // namespace
} // namespace varnis
