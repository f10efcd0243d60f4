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
using test::ScriptedHttpServer;
using test::ScriptedRequest;
using test::write_file;

// The check step of a feed: the text must start with "{"; the record is the
// text's length.
Result<std::size_t> check_braced(const std::string& text) {
    if (!text.starts_with('{')) {
        return fail("bad document");
    }
    return text.size();
}

class LoadCached : public test::SandboxTest {
protected:
    const fs::path cache_dir_ = "logs/cache/server";
    test::DirectConnectionEnv direct_;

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
    ScriptedHttpServer server([](const ScriptedRequest&) { return http_reply(404, ""); });
    const auto loaded = load_cached(
        {.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_}, check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->record, 9u);
    EXPECT_TRUE(loaded->from_cache);
}

TEST_F(LoadCached, AnOversizedDocumentFallsBackToTheCache) {
    write_file(cache_dir_ / "news.json", "{\"old\":1}");
    const std::string big(40 * 1024 * 1024, '{');
    ScriptedHttpServer server([&](const ScriptedRequest&) { return http_reply(200, big); });
    const auto loaded = load_cached(
        {.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_}, check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->record, 9u);
    EXPECT_TRUE(loaded->from_cache);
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
    const Case cases[] = {
        {"no cache file", "gallery.json", std::nullopt, false,
         "CDN недоступен, офлайн-кэш gallery.json отсутствует"},
        {"a cache file that fails the check", "news.json", "not braced", false, "bad document"},
        {"a cache file that is not UTF-8, offline", "news.json", "{\"x\":\"\xff\"}", true,
         "CDN недоступен, офлайн-кэш news.json отсутствует"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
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
    const auto before = fs::last_write_time(cache_dir_ / "manifest-macos.json");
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
        EXPECT_EQ(fs::is_symlink(cached), c.symlinked && !c.rewritten) << c.cached;
        if (!c.symlinked) {
            EXPECT_EQ(fs::last_write_time(cached) != old_time, c.rewritten) << c.cached;
        }
    }
}

TEST_F(LoadCached, TheMockDirectoryAnswerIsCachedLikeAFetchedText) {
    write_file("mock-server/news.json", "{\"mock\":1}");
    const auto loaded = load_cached(
        {.base = down(), .name = "news.json", .local_fallback = true, .cache_dir = cache_dir_},
        check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->from_cache);
    EXPECT_EQ(read_file(cache_dir_ / "news.json"), "{\"mock\":1}");
}

TEST_F(LoadCached, AnUnwritableCacheDoesNotFailTheLoad) {
    write_file("logs/cache/server", "a file where the directory should be");
    ScriptedHttpServer server([](const ScriptedRequest&) { return http_reply(200, "{}"); });
    const auto loaded = load_cached(
        {.base = server.base_url(), .name = "news.json", .cache_dir = cache_dir_}, check_braced);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->from_cache);
}

TEST_F(LoadCached, NamesThatLeaveTheCacheDirectoryAreNeitherWrittenNorRead) {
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
    for (char c = 'a'; c < 'e'; ++c) {
        documents.push_back("{" + std::string(512 * 1024, c) + "}");
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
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
        writers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                store_cached_document(cache_dir_, "news.json", document);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace varnis
