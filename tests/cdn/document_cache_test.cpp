/*
 * Tests load_cached and its file-based forms. Each fetches a named document from a CDN base, runs
 * the caller's check on it, and falls back to the cached copy when the fetch fails. A document
 * that passes is stored by replacing the cache file whole; a failed check, an oversized body and
 * offline mode each change what comes back. load_cached holds the body in memory, while
 * load_cached_file and load_cached_record_file hand the check a DocumentBody that may be a file.
 * The file forms serve large or slow documents. Servers are scripted locally or are an address
 * nothing listens on.
 */
#include "cdn/document_cache.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/direct_connection_env.h"
#include "support/loopback_port.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::http_reply;
using test::read_file;
using test::Reply;
using test::ScriptedHttpServer;
using test::ScriptedRequest;
using test::write_file;

// The check step of a feed: the text must start with "{"; the record is the
// text's length.
Result<std::size_t> check_braced(const std::string& text) {
    // A failure here makes load_cached refuse fetched text and keep the older cache file, or
    // reject a cached one.
    if (!text.starts_with('{')) {
        return fail("bad document");
    }
    // The record is the length, so a test can tell which text was taken: 11 for the fresh body, 9
    // for the cached one.
    return text.size();
}

class LoadCached : public test::SandboxTest {
protected:
    const fs::path cache_dir_ = "logs/cache/server";
    test::DirectConnectionEnv direct_;

    // An address with no listener, so any fetch from it fails and the cache or mock folder has to
    // answer.
    std::string down() const {
        return fmt::format("http://127.0.0.1:{}", test::free_loopback_port());
    }
};

TEST_F(LoadCached, AFetchedDocumentThatPassesIsCached) {
    ScriptedHttpServer server(
        [](const ScriptedRequest&) { return http_reply(200, "{\"fresh\":1}"); });
    const auto loaded = load_cached(
        {.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_}, check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->record, 11u);
    EXPECT_FALSE(loaded->from_cache);
    EXPECT_EQ(read_file(cache_dir_ / "news.json"), "{\"fresh\":1}");
    // Replaced whole through a temporary file that does not stay behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_dir_), fs::directory_iterator{}), 1);
}

TEST_F(LoadCached, AFailedFetchFallsBackToTheCache) {
    write_file(cache_dir_ / "news.json", "{\"old\":1}");
    // A 404 counts as a failed fetch, so the 9-byte cached text answers and from_cache is set.
    ScriptedHttpServer server([](const ScriptedRequest&) { return http_reply(404, ""); });
    const auto loaded = load_cached(
        {.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_}, check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->record, 9u);
    EXPECT_TRUE(loaded->from_cache);
}

// A document too long to take is no unreachable server: the cached copy
// does not stand in for it.
TEST_F(LoadCached, AnOversizedDocumentFailsWithItsOwnMessage) {
    write_file(cache_dir_ / "news.json", "{\"old\":1}");
    ScriptedHttpServer server([&](const ScriptedRequest&) {
        // Only a head declaring 40 MiB is sent, beyond the 32 MiB in-memory limit. The load fails
        // on size alone, and the cached text stays as written.
        return Reply{test::response_head("200 OK", 40 * 1024 * 1024), false};
    });
    EXPECT_EQ(load_cached({.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_},
                          check_braced),
              fail("Слишком большой документ CDN: news.json (больше 32 МиБ)"));
    EXPECT_EQ(read_file(cache_dir_ / "news.json"), "{\"old\":1}");
}

// Without a cache file that passes, a failed fetch (or offline mode) fails,
// naming the document or giving the check's reason, and leaves the file be.
TEST_F(LoadCached, WithoutAUsableCacheFileTheLoadFails) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> cached; // none: no cache file
        bool offline;
        std::string error;
    };
    // In the third case the cached text holds a byte that is not UTF-8, so it counts as missing
    // and gets the same message as no file at all. A cache file that fails the check gives the
    // check's own message instead.
    const Case cases[] = {
        {"no cache file", "gallery.json", std::nullopt, false,
         "CDN недоступен, офлайн-кэш gallery.json отсутствует"},
        {"a cache file that fails the check", "news.json", "not braced", false, "bad document"},
        {"a cache file that is not UTF-8, offline", "news.json", "{\"x\":\"\xff\"}", true,
         "CDN недоступен, офлайн-кэш news.json отсутствует"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the folder keeps one case's cache file from answering the next.
        fs::remove_all(cache_dir_);
        if (c.cached) {
            write_file(cache_dir_ / c.name, *c.cached);
        }
        const auto loaded = load_cached(
            {.base = down(), .name = c.name, .offline = c.offline, .cache_dir = cache_dir_},
            check_braced);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().text, c.error);
        if (c.cached) {
            EXPECT_EQ(read_file(cache_dir_ / c.name), *c.cached);
        }
    }
}

TEST_F(LoadCached, OfflineSendsNoRequest) {
    ScriptedHttpServer server(
        [](const ScriptedRequest&) { return http_reply(200, "{\"fresh\":1}"); });
    // Offline, even with local_fallback set, only the cache can answer. With no cache file the
    // load fails although the server is up, and no request ever reaches it.
    EXPECT_EQ(load_cached({.base = server.base_url(),
                           .name = "gallery.json",
                           .offline = true,
                           .local_fallback = true,
                           .cache_dir = cache_dir_},
                          check_braced),
              fail("CDN недоступен, офлайн-кэш gallery.json отсутствует"));
    write_file(cache_dir_ / "gallery.json", "{}");
    const auto loaded = load_cached({.base = server.base_url(),
                                     .name = "gallery.json",
                                     .offline = true,
                                     .local_fallback = true,
                                     .cache_dir = cache_dir_},
                                    check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->from_cache);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LoadCached, AFetchedDocumentThatFailsLeavesTheOlderCacheUntouched) {
    write_file(cache_dir_ / "manifest-macos.json", "{\"good\":1}");
    // The write time is taken so the test can show the file was not even rewritten.
    const auto before = fs::last_write_time(cache_dir_ / "manifest-macos.json");
    // "tampered" fails check_braced, so the load returns the check's error rather than falling
    // back to the cache.
    ScriptedHttpServer server([](const ScriptedRequest&) { return http_reply(200, "tampered"); });
    EXPECT_EQ(
        load_cached(
            {.base = server.base_url(), .name = "manifest-macos.json", .cache_dir = cache_dir_},
            check_braced),
        fail("bad document"));
    EXPECT_EQ(read_file(cache_dir_ / "manifest-macos.json"), "{\"good\":1}");
    EXPECT_EQ(fs::last_write_time(cache_dir_ / "manifest-macos.json"), before);
}

TEST_F(LoadCached, OnlyADifferentDocumentIsWrittenAgain) {
    const std::string fetched = "{\"fresh\":1}";
    struct Case {
        std::string cached;
        bool symlinked;
        bool rewritten;
    };
    // Only an identical regular file is left alone. A byte changed, added or missing, an empty
    // file, or a symlink to the same bytes each make the store write a fresh regular file.
    const Case cases[] = {
        {fetched, false, false},
        {"{\"fresh\":2}", false, true}, // same length, one byte apart
        {fetched + " ", false, true},
        {fetched.substr(0, fetched.size() - 1), false, true},
        {"", false, true},
        // The same bytes behind a link are no cache file of ours.
        {fetched, true, true},
    };
    ScriptedHttpServer server([&](const ScriptedRequest&) { return http_reply(200, fetched); });
    const fs::path cached = cache_dir_ / "news.json";
    // Backdating by a day makes any rewrite show up as a changed write time.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& c : cases) {
        fs::remove_all(cache_dir_);
        if (c.symlinked) {
            write_file("elsewhere.json", c.cached);
            fs::create_directories(cache_dir_);
            fs::create_symlink(fs::absolute("elsewhere.json"), cached);
        } else {
            write_file(cached, c.cached);
            fs::last_write_time(cached, old_time);
        }
        ASSERT_TRUE(
            load_cached({.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_},
                        check_braced));
        EXPECT_EQ(read_file(cached), fetched) << c.cached;
        // A symlink is replaced by a regular file whenever the document is written, so it never
        // survives.
        EXPECT_EQ(fs::is_symlink(cached), c.symlinked && !c.rewritten) << c.cached;
        if (!c.symlinked) {
            EXPECT_EQ(fs::last_write_time(cached) != old_time, c.rewritten) << c.cached;
        }
    }
}

TEST_F(LoadCached, TheMockDirectoryAnswerIsCachedLikeAFetchedText) {
    // With the server down and local_fallback set, the mock-server folder in the working directory
    // answers. Its text is stored in the cache as a fetched text would be, and from_cache stays
    // false.
    write_file("mock-server/news.json", "{\"mock\":1}");
    const auto loaded = load_cached(
        {.base = down(), .name = "news.json", .local_fallback = true, .cache_dir = cache_dir_},
        check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->from_cache);
    EXPECT_EQ(read_file(cache_dir_ / "news.json"), "{\"mock\":1}");
}

TEST_F(LoadCached, AnUnwritableCacheDoesNotFailTheLoad) {
    // A plain file where the cache directory should be makes storing fail, yet the fetched
    // document is still returned.
    write_file("logs/cache/server", "a file where the directory should be");
    ScriptedHttpServer server([](const ScriptedRequest&) { return http_reply(200, "{}"); });
    const auto loaded = load_cached(
        {.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_}, check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->from_cache);
}

TEST_F(LoadCached, NamesThatLeaveTheCacheDirectoryAreNeitherWrittenNorRead) {
    // The name "../escaped.json" points outside cache_dir_. The fetched text is returned but not
    // written there. Offline, the planted file is not read, so the load fails naming the document.
    write_file("logs/cache/escaped.json", "{\"planted\":1}");
    ScriptedHttpServer server(
        [](const ScriptedRequest&) { return http_reply(200, "{\"fetched\":1}"); });
    const auto loaded =
        load_cached({.base = server.base_url(), .name = "../escaped.json", .cache_dir = cache_dir_},
                    check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(read_file("logs/cache/escaped.json"), "{\"planted\":1}");
    EXPECT_EQ(load_cached({.base = server.base_url(),
                           .name = "../escaped.json",
                           .offline = true,
                           .cache_dir = cache_dir_},
                          check_braced),
              fail("CDN недоступен, офлайн-кэш ../escaped.json отсутствует"));
}

TEST_F(LoadCached, ConcurrentWritersNeverLeaveATornDocument) {
    // Large enough that a plain rewrite would be seen half done.
    std::vector<std::string> documents;
    // Four documents of 512 KiB plus braces, each filled with one letter, so a mix of any two
    // matches none of them.
    for (char c = 'a'; c < 'e'; ++c) {
        documents.push_back("{" + std::string(512 * 1024, c) + "}");
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // The reader counts each read that equals none of the whole documents. A read that returns
    // nothing is not counted.
    std::thread reader([&] {
        while (!done) {
            const auto text = read_cached_document(cache_dir_, "news.json");
            if (text && std::find(documents.begin(), documents.end(), *text) == documents.end()) {
                ++torn;
            }
        }
    });
    std::vector<std::thread> writers;
    writers.reserve(documents.size());
    for (const auto& document : documents) {
        // Four writers each store their own document ten times, racing one another and the reader.
        writers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                store_cached_document(cache_dir_, "news.json", document);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // done is set only after every writer has joined, so the reader keeps checking until the last
    // store is over.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

// The text of a document to check, from its file or from memory.
std::string text_of(const DocumentBody& body) {
    // A DocumentBody holds the text either in memory as a string_view or as the path of a file
    // that holds it.
    if (const auto* text = std::get_if<std::string_view>(&body)) {
        return std::string(*text);
    }
    return read_file(std::get<fs::path>(body));
}

// The check of a document read from its file: its text must start with "{";
// the record is the text.
Result<std::string> check_braced_file(const DocumentBody& body) {
    auto text = text_of(body);
    if (!text.starts_with('{')) {
        return fail("bad document");
    }
    return text;
}

class LoadCachedFile : public LoadCached {
protected:
    // Loads the fixed manifest name with check_braced_file, so the record is the whole accepted
    // text.
    FetchResult<CachedRecord<std::string>> load(const std::string& base, bool offline = false) {
        return load_cached_record_file({.base = base,
                                        .name = "manifest-macos.json",
                                        .offline = offline,
                                        .cache_dir = cache_dir_},
                                       check_braced_file);
    }
    fs::path cached() const { return cache_dir_ / "manifest-macos.json"; }
    // Only the cache file stays; the body's temporary file is gone.
    std::size_t cache_entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(cache_dir_), fs::directory_iterator{}));
    }
};

// A body of `size` bytes: "{", then letters, then "}".
std::string braced_body(std::size_t size) {
    // Letters cycle from 'a' by index, then both ends are overwritten with braces, so size must be
    // at least 1.
    std::string body(size, 'x');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    body.front() = '{';
    body.back() = '}';
    return body;
}

// The body as the only copy the server sends from.
ScriptedHttpServer::Handler sending(const std::string& body) {
    // The handler captures body by reference, so the string must outlive the server. The body is
    // sent only if the head went out.
    return [&body](const ScriptedRequest&, test::ScriptedConnection& connection) {
        if (connection.send(test::response_head("200 OK", body.size()))) {
            (void)connection.send(body);
        }
    };
}

// Larger than the 32 MiB that small documents are held to.
TEST_F(LoadCachedFile, ALargeDocumentIsTakenAndCached) {
    // 40,000,002 bytes is past the 32 MiB limit of in-memory documents, so only the file form can
    // take it.
    const std::string body = "{" + std::string(40'000'000, 'x') + "}";
    ScriptedHttpServer server(sending(body));
    const auto loaded = load_cached_file(
        {.base = server.base_url(), .name = "manifest-macos.json", .cache_dir = cache_dir_},
        [](const DocumentBody& body) -> Result<void> {
            // Kept on disk, not in memory.
            const auto* path = std::get_if<fs::path>(&body);
            if (path == nullptr || fs::file_size(*path) != 40'000'002) {
                return fail("bad document");
            }
            return {};
        });
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message.text;
    EXPECT_FALSE(*loaded);
    // EXPECT_TRUE with == keeps a failure from printing both 40 MB strings.
    EXPECT_TRUE(read_file(cached()) == body);
    EXPECT_EQ(cache_entries(), 1u);

    // The same bytes again leave the cache file as it was.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Backdating the file shows that an identical second fetch leaves it untouched.
    fs::last_write_time(cached(), old_time);
    ASSERT_TRUE(load(server.base_url()).has_value());
    EXPECT_EQ(fs::last_write_time(cached()), old_time);
    EXPECT_EQ(cache_entries(), 1u);
}

// A slow line: the document arrives for longer than the 8 s that small
// documents get in all, at 1 MB/s, and is taken whole.
TEST_F(LoadCachedFile, ADocumentThatKeepsArrivingIsTakenHoweverLongItTakes) {
    // Eighty-five pieces of 100,000 bytes, one every 100 ms, take about 8.5 s in all. That is past
    // the 8 s small documents get, yet the steady arrival keeps the transfer alive.
    constexpr std::size_t kPiece = 100'000;
    constexpr std::size_t kPieces = 85;
    const std::string body = braced_body(kPiece * kPieces);
    ScriptedHttpServer server([&](const ScriptedRequest&, test::ScriptedConnection& connection) {
        if (!connection.send(test::response_head("200 OK", body.size()))) {
            return;
        }
        for (std::size_t i = 0; i < kPieces; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!connection.send(std::string_view(body).substr(i * kPiece, kPiece))) {
                return;
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const auto loaded = load(server.base_url());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message.text;
    // More than 8 s elapsed proves the transfer was not cut at the small-document limit.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_TRUE(loaded->record == body);
    EXPECT_FALSE(loaded->from_cache);
}

// A server that sends part of the document and then nothing is given up
// within about 10 s, like one that cannot be reached: the cache answers.
TEST_F(LoadCachedFile, AServerThatStallsIsGivenUpAndTheCacheUsed) {
    write_file(cached(), "{\"old\":1}");
    ScriptedHttpServer server([&](const ScriptedRequest&, test::ScriptedConnection& connection) {
        // The head promises 10,000,000 bytes, but only 64 KiB follow before the connection hangs,
        // so the transfer stalls part way.
        if (connection.send(test::response_head("200 OK", 10'000'000)) &&
            connection.send(braced_body(64 * 1024))) {
            connection.hang();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const auto loaded = load(server.base_url());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message.text;
    EXPECT_TRUE(loaded->from_cache);
    EXPECT_EQ(loaded->record, "{\"old\":1}");
    // The bounds, 7.9 s to 15 s, show the stall is waited out for a while and then given up, after
    // which the cache answers.
    EXPECT_GE(elapsed, std::chrono::milliseconds(7900));
    EXPECT_LT(elapsed, std::chrono::seconds(15));
    EXPECT_EQ(read_file(cached()), "{\"old\":1}");
    // The partial download leaves no temporary file behind.
    EXPECT_EQ(cache_entries(), 1u);
}

TEST_F(LoadCachedFile, AnOversizedDocumentFailsWithItsOwnMessageAndALogLine) {
    write_file(cached(), "{\"old\":1}");
    ScriptedHttpServer server([&](const ScriptedRequest&) {
        // 257 MiB is past the 256 MiB limit of file-backed documents. The error is flagged
        // oversized and is also written to launcher.log.
        return Reply{test::response_head("200 OK", 257ull * 1024 * 1024), false};
    });
    const auto loaded = load(server.base_url());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().oversized);
    EXPECT_EQ(loaded.error().message.text,
              "Слишком большой документ CDN: manifest-macos.json (больше 256 МиБ)");
    EXPECT_EQ(read_file(cached()), "{\"old\":1}");
    EXPECT_NE(read_file("logs/launcher.log")
                  .find("[ERROR] Refused " + server.base_url() +
                        "/manifest-macos.json: the document is larger than 256 MiB\n"),
              std::string::npos);
}

// The rules of load_cached, read from files: a body that is not UTF-8 is
// checked with U+FFFD in place of the bad bytes; a cache file that is not
// UTF-8 counts as missing; a failed check keeps the older cache file; the
// mock directory answers a failed fetch when asked.
TEST_F(LoadCachedFile, FollowsTheRulesOfFetchedText) {
    struct Case {
        const char* what;
        std::optional<std::string> served; // none: the server is down
        std::optional<std::string> cached;
        std::optional<std::string> mock;
        bool offline;
        Result<std::string> record;
        std::optional<std::string> cached_after;
    };
    // bad holds a lone 0xff byte; mended has the three UTF-8 bytes of U+FFFD in its place.
    const std::string bad = "{\"a\xff\"}";
    const std::string mended = "{\"a\xef\xbf\xbd\"}";
    // In "offline" the server would send new text, but the cached text answers. In "mock
    // directory" nothing is cached, so the mock file answers and is then stored. In "cache
    // refused" the check's message wins over the missing-document one.
    const Case cases[] = {
        {"not UTF-8, mended", bad, std::nullopt, std::nullopt, false, mended, mended},
        {"cache not UTF-8", std::nullopt, bad, std::nullopt, false,
         fail("CDN недоступен, офлайн-кэш manifest-macos.json отсутствует"), bad},
        {"refused, cache kept", "tampered", "{\"old\":1}", std::nullopt, false,
         fail("bad document"), "{\"old\":1}"},
        {"cache refused", std::nullopt, "plain", std::nullopt, false, fail("bad document"),
         "plain"},
        {"offline", "{\"new\":1}", "{\"old\":1}", std::nullopt, true, "{\"old\":1}", "{\"old\":1}"},
        {"mock directory", std::nullopt, std::nullopt, "{\"mock\":1}", false, "{\"mock\":1}",
         "{\"mock\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the cache under logs and the mock folder go, so each case starts bare.
        fs::remove_all("logs");
        fs::remove_all("mock-server");
        if (c.cached) {
            write_file(cached(), *c.cached);
        }
        if (c.mock) {
            write_file("mock-server/manifest-macos.json", *c.mock);
        }
        // The server starts even when the case uses the down address; it is then never asked.
        ScriptedHttpServer server(
            [&](const ScriptedRequest&) { return http_reply(200, c.served.value_or("")); });
        const auto loaded = load_cached_record_file({.base = c.served ? server.base_url() : down(),
                                                     .name = "manifest-macos.json",
                                                     .offline = c.offline,
                                                     .local_fallback = c.mock.has_value(),
                                                     .cache_dir = cache_dir_},
                                                    check_braced_file);
        if (c.record) {
            ASSERT_TRUE(loaded.has_value()) << loaded.error().message.text;
            EXPECT_EQ(loaded->record, *c.record);
        } else {
            ASSERT_FALSE(loaded.has_value());
            // A failure other than size must not be flagged oversized.
            EXPECT_EQ(loaded.error().message, c.record.error());
            EXPECT_FALSE(loaded.error().oversized);
        }
        if (c.cached_after) {
            EXPECT_EQ(read_file(cached()), *c.cached_after);
            EXPECT_EQ(cache_entries(), 1u);
        }
    }
}

} // namespace
} // namespace varnis
