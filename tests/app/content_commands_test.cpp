/*
 * Tests the news, gallery and manifest commands against local HTTP servers: a scripted server that
 * answers by target and records each request, and nginx for real path encoding. The tests check
 * how feed images become data URLs or asset paths, that the reply's offline flag follows where the
 * document came from, and that offline mode sends no request. Cache fallbacks, error texts and log
 * lines are checked too, as is the size limit on manifests. When a signing key is available, they
 * also cover a large signed manifest and the background look at installed files that a verified
 * manifest starts.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch_fixture.h"
#include "cdn/document_cache.h"
#include "core/log.h"
#include "installer/digest_cache.h"
#include "installer/installer_fixture.h"
#include "manifest/manifest_json.h"
#include "manifest/tools/manifest_signer.h"
#include "support/direct_connection_env.h"
#include "support/nginx_server.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kPng = "image/png";

// Feeds served by a test server that counts what it is asked for.
class FeedCommandsTest : public test::DispatchTest {
protected:
    // Members initialize in declaration order, and server_ comes last, so every field `answer`
    // reads exists before the server can call it.
    FeedCommandsTest()
        : server_([this](const test::ScriptedRequest& request) { return answer(request); }) {}

    // The news status and body are fields, so a test can change them between calls. The manifest
    // reply is raw response bytes, so a test can send just a head, for example with an oversized
    // length. Every other target gets a 404.
    test::Reply answer(const test::ScriptedRequest& request) {
        if (request.target == "/news.json") {
            return test::http_reply(news_status_, news_body_);
        }
        if (request.target == "/gallery.json") {
            return test::http_reply(200, R"({"items":[]})");
        }
        if (request.target == "/manifest-macos.json") {
            return test::Reply{manifest_reply_, false};
        }
        if (request.target == "/img/a.png") {
            return test::http_reply(200, "A", {{"Content-Type", kPng}});
        }
        return test::http_reply(404, "");
    }

    std::size_t requests_for(const std::string& target) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            count += request.target == target ? 1 : 0;
        }
        return count;
    }

    // The flag is changed under the settings lock, the same shared settings the commands read.
    void set_offline(bool offline) {
        shared_->settings.with_lock([&](LauncherSettings& s) { s.offline_mode = offline; });
    }

    // The cache folder is derived from the base URL, so each server address has its own cached
    // documents.
    fs::path cache_dir() const { return cache_for_base(cache_dir_path(), server_.base_url()); }

    // Items 1 and 2 reach the served image through a relative and an absolute path. Item 3's image
    // gets a 404 from the server, and the feed then gives /assets/news/x.png. The document's own
    // "offline":true is there so the tests can see that the reply overwrites it.
    std::string news_body_ =
        R"({"items":[)"
        R"({"id":"1","date":"d","title":"t","image":"img/a.png","body_md":"b"},)"
        R"({"id":"2","date":"d","title":"t","image":"/img/a.png","body_md":"b"},)"
        R"({"id":"3","date":"d","title":"t","image":"news/x.png","body_md":"b"}],"offline":true})";
    int news_status_ = 200;
    // By default the manifest target answers 404, so fetch_remote_manifest fails unless a test
    // sets a reply.
    std::string manifest_reply_ = test::http_reply(404, "").bytes;
    test::DirectConnectionEnv direct_;
    test::ScriptedHttpServer server_;
};

// The image body is "A", whose base64 is "QQ==". Items 1 and 2 both resolve to it, and the request
// count shows no sharing between items.
TEST_F(FeedCommandsTest, ServerFeedIsAnsweredOnlineWithEveryImageResolved) {
    const auto outcome = call("fetch_remote_news", Json{{"cdnUrl", server_.base_url()}});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const auto& feed = *outcome.ok;
    // The document's own flag is overwritten by where it came from.
    EXPECT_EQ(feed["offline"], false);
    EXPECT_EQ(feed["items"][0]["image"], "data:image/png;base64,QQ==");
    EXPECT_EQ(feed["items"][1]["image"], "data:image/png;base64,QQ==");
    EXPECT_EQ(feed["items"][2]["image"], "/assets/news/x.png");
    EXPECT_TRUE(feed["items"][0]["titleEn"].is_null());
    // The same URL in two items is fetched once per item.
    EXPECT_EQ(requests_for("/img/a.png"), 2u);
    EXPECT_THAT(test::read_file("logs/launcher.log"),
                HasSubstr("[INFO] Loaded news.json (3 items, offline=false)\n"));
}

// The first call fills the cache. After offline mode is switched on, the request count stays the
// same and the images are read from cache files. The gallery was never fetched, so it has no cache
// and answers the missing-cache error.
TEST_F(FeedCommandsTest, OfflineModeSendsNoRequestOfAnyKind) {
    ASSERT_TRUE(call("fetch_remote_news", Json{{"cdnUrl", server_.base_url()}}).ok);
    const auto before = server_.requests().size();
    set_offline(true);
    const auto outcome = call("fetch_remote_news", Json{{"cdnUrl", server_.base_url()}});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_EQ((*outcome.ok)["offline"], true);
    // Images come from their cache files.
    EXPECT_EQ((*outcome.ok)["items"][0]["image"], "data:image/png;base64,QQ==");

    EXPECT_EQ(call("fetch_remote_gallery", Json{{"cdnUrl", server_.base_url()}}).error,
              "CDN недоступен, офлайн-кэш gallery.json отсутствует");
}

// The changed body has a numeric id and lacks the other item fields, so it is refused and the
// cache file keeps its earlier bytes. A 500 then falls back to that cache, and the reply is marked
// offline.
TEST_F(FeedCommandsTest, InvalidFetchedFeedKeepsTheOlderCache) {
    ASSERT_TRUE(call("fetch_remote_news", Json{{"cdnUrl", server_.base_url()}}).ok);
    const auto cached = test::read_file(cache_dir() / "news.json");
    news_body_ = R"({"items":[{"id":1}]})";
    EXPECT_EQ(call("fetch_remote_news", Json{{"cdnUrl", server_.base_url()}}).error,
              "Некорректный news.json");
    EXPECT_EQ(test::read_file(cache_dir() / "news.json"), cached);

    // A failed fetch falls back to that cache.
    news_status_ = 500;
    const auto outcome = call("fetch_remote_news", Json{{"cdnUrl", server_.base_url()}});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ((*outcome.ok)["offline"], true);
}

// A failed fetch with no cache empties the manifest slot, even though it held an older manifest.
// The cdnUrl ends in a slash, yet the logged URL has a single slash before the file name.
TEST_F(FeedCommandsTest, ManifestFailureEmptiesTheSlotAndLogsTheFixedText) {
    GameManifest stale;
    stale.game = "stale";
    shared_->manifest.replace(stale);
    const auto outcome = call("fetch_remote_manifest", Json{{"cdnUrl", server_.base_url() + "/"}});
    EXPECT_EQ(outcome.error, "CDN недоступен, офлайн-кэш manifest-macos.json отсутствует");
    EXPECT_EQ(shared_->manifest.copy(), nullptr);
    EXPECT_THAT(test::read_file("logs/launcher.log"),
                HasSubstr("[ERROR] Signature verification failed for " + server_.base_url() +
                          "/manifest-macos.json: Не удалось проверить обновление\n"));
}

// A content server in a folder whose name holds a space, with a picture
// named the same way: both reach the server, as a game file of that name
// does.
class FeedCommandsNginxTest : public test::DispatchTest {};

// gallery.json is written after nginx starts because its absolute image URL needs nginx's address.
// The access log shows the spaces sent as %20. U1BSSU5H is the base64 of the served "SPRING".
TEST_F(FeedCommandsNginxTest, ABaseAddressAndAnImageWithASpaceAreRequested) {
    test::write_file("site/my cdn/news/spring event.png", "SPRING");
    test::write_file("site/my cdn/news.json",
                     R"({"items":[{"id":"1","date":"d","title":"t",)"
                     R"("image":"news/spring event.png","body_md":"b"}]})");
    const test::DirectConnectionEnv direct;
    const test::NginxServer nginx("site", "nginx-state", "types { image/png png; }");
    test::write_file("site/my cdn/gallery.json",
                     R"({"items":[{"id":"1","title":"t","subtitle":"s","image":")" +
                         nginx.base_url() + R"(/my cdn/news/spring event.png"}]})");
    const std::string base = nginx.base_url() + "/my cdn/";

    const auto news = call("fetch_remote_news", Json{{"cdnUrl", base}});
    ASSERT_TRUE(news.ok) << news.error;
    EXPECT_EQ((*news.ok)["offline"], false);
    EXPECT_EQ((*news.ok)["items"][0]["image"], "data:image/png;base64,U1BSSU5H");
    const auto gallery = call("fetch_remote_gallery", Json{{"cdnUrl", base}});
    ASSERT_TRUE(gallery.ok) << gallery.error;
    EXPECT_EQ((*gallery.ok)["items"][0]["image"], "data:image/png;base64,U1BSSU5H");

    const auto log = nginx.access_log();
    EXPECT_THAT(log, HasSubstr("\"GET /my%20cdn/news.json HTTP/1.1\" 200"));
    EXPECT_THAT(log, HasSubstr("\"GET /my%20cdn/news/spring%20event.png HTTP/1.1\" 200"));
    // The cache is the address's as written, not as sent.
    EXPECT_TRUE(fs::exists(cache_for_base(cache_dir_path(), base) / "news.json"));
}

// A manifest too long to take says so, in the reply and the log, and is not
// taken for an unreachable server: the older cached manifest is not used.
TEST_F(FeedCommandsTest, AnOversizedManifestIsRefusedForItsLength) {
    // An older cached manifest exists, yet the refusal neither uses it nor overwrites it, unlike
    // the 500 fallback for news.
    test::write_file(cache_dir() / "manifest-macos.json", "older manifest");
    // The head announces 300 MiB, over the 256 MiB limit named in the error, so the length alone
    // is enough for the refusal.
    manifest_reply_ = test::response_head("200 OK", 300ull * 1024 * 1024);
    GameManifest stale;
    stale.game = "stale";
    shared_->manifest.replace(stale);
    const auto outcome = call("fetch_remote_manifest", Json{{"cdnUrl", server_.base_url()}});
    EXPECT_EQ(outcome.error, "Слишком большой документ CDN: manifest-macos.json (больше 256 МиБ)");
    EXPECT_EQ(shared_->manifest.copy(), nullptr);
    EXPECT_EQ(test::read_file(cache_dir() / "manifest-macos.json"), "older manifest");
    const auto log = test::read_file("logs/launcher.log");
    EXPECT_THAT(log, HasSubstr("[ERROR] Refused " + server_.base_url() +
                               "/manifest-macos.json: the document is larger than 256 MiB\n"));
    EXPECT_THAT(log, Not(HasSubstr("Signature verification failed")));
}

#ifdef VARNIS_DEMO_SIGNING_KEY
// Over the 32 MiB that the small documents are held to, signed with the key
// the launcher trusts. The length is white space, which the signature does
// not cover, so the test spends its time on the fetch alone.
TEST_F(FeedCommandsTest, AManifestOf40MBIsTaken) {
    // 40,000,000 bytes is about 38 MiB: above the 33,554,432 bytes of 32 MiB, below the 256 MiB
    // manifest limit.
    auto key = ManifestSigningKey::from_pem(test::read_file(VARNIS_DEMO_SIGNING_KEY));
    ASSERT_TRUE(key.has_value()) << key.error().text;
    std::string text = R"({"game":"Varnis of the Krulen","version":"2.0.0","min_launcher":"0.1.0",)"
                       R"("launch":{"windows":"g.exe","macos":"g.app","linux":"g"},)"
                       R"("files":[{"path":"a.bin","size":4,"sha256":"00","url":"files/a.bin"}]})";
    const auto canonical = canonical_manifest_text(text);
    ASSERT_TRUE(canonical.has_value());
    // Inserting at size() - 1 puts the signature field and the padding before the closing brace.
    // The canonical text is computed before the padding is added.
    text.insert(text.size() - 1, R"(,"signature":")" + signature_text(key->sign(*canonical)) +
                                     "\"" + std::string(40'000'000, ' '));
    // Sent from the one copy.
    test::ScriptedHttpServer server(
        [&](const test::ScriptedRequest&, test::ScriptedConnection& connection) {
            // The body is sent only if the head went out. text is captured by reference, so its 40
            // MB are not copied.
            if (connection.send(test::response_head("200 OK", text.size()))) {
                (void)connection.send(text);
            }
        });

    const auto outcome = call("fetch_remote_manifest", Json{{"cdnUrl", server.base_url()}});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ((*outcome.ok)["manifest"]["version"], "2.0.0");
    EXPECT_EQ((*outcome.ok)["offline"], false);
    // The cached file's size equals the sent length, so the cache keeps the bytes as received,
    // padding included.
    EXPECT_EQ(
        fs::file_size(cache_for_base(cache_dir_path(), server.base_url()) / "manifest-macos.json"),
        text.size());
}

// A game too large for the window's thread to look at, served with a manifest
// signed with the key the launcher trusts.
class VerifiedLargeGameTest : public test::DispatchTest {
protected:
    // 300 files of 100 bytes make 30,000 bytes, the downloaded_bytes the snapshot reports. A
    // missing key or a failed signing leaves text_ empty, and each test asserts it is not.
    VerifiedLargeGameTest()
        : server_([this](const test::ScriptedRequest& request) {
              return request.target == "/manifest-macos.json" ? test::http_reply(200, text_)
                                                              : test::http_reply(404, "");
          }) {
        // Clearing the digest cache makes the scan hash every file itself rather than reuse
        // earlier results.
        clear_sha256_cache();
        std::vector<test::ContentFile> files;
        for (int i = 0; i < 300; ++i) {
            files.push_back({"data/f" + std::to_string(i) + ".bin",
                             test::random_bytes(100, static_cast<unsigned>(i))});
        }
        const fs::path install_dir = shared_->installer->install_dir.copy();
        for (const auto& file : files) {
            test::write_file(install_dir / file.path, file.bytes);
        }
        const auto key = ManifestSigningKey::from_pem(test::read_file(VARNIS_DEMO_SIGNING_KEY));
        if (key) {
            text_ = sign_manifest_document(to_json(test::manifest_for(files)).dump(), *key)
                        .value_or("");
        }
    }

    Outcome fetch() { return call("fetch_remote_manifest", Json{{"cdnUrl", server_.base_url()}}); }
    IdleScanner& scanner() { return shared_->installer->idle_scanner; }

    std::string text_;
    test::ScriptedHttpServer server_;
};

// The page asks for a snapshot only once it has read the reply, which is as
// large as the manifest: the look at every file runs meanwhile.
TEST_F(VerifiedLargeGameTest, ItsLookBeginsBeforeTheFirstSnapshot) {
    // Waiting for the background work shows that the fetch started one full scan. The snapshot
    // then answers "ready" without starting another.
    ASSERT_FALSE(text_.empty());
    const auto fetched = fetch();
    ASSERT_TRUE(fetched.ok) << fetched.error;
    scanner().wait_for_background();
    EXPECT_EQ(scanner().full_scans(), 1u);

    const auto first = call("get_installer_snapshot");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ((*first.ok)["state"], "ready");
    EXPECT_EQ((*first.ok)["downloaded_bytes"], 30'000);
    EXPECT_EQ(scanner().full_scans(), 1u);
}

// With the install paused, a fetched manifest starts no background look and no scan, and the
// snapshot reports "paused".
TEST_F(VerifiedLargeGameTest, NoLookBeginsWhileTheInstallIsPaused) {
    ASSERT_FALSE(text_.empty());
    shared_->installer->pause();
    ASSERT_TRUE(fetch().ok);
    EXPECT_FALSE(scanner().looking_in_background());
    EXPECT_EQ(scanner().full_scans(), 0u);
    const auto snapshot = call("get_installer_snapshot");
    ASSERT_TRUE(snapshot.ok) << snapshot.error;
    EXPECT_EQ((*snapshot.ok)["state"], "paused");
}
#endif

} // namespace
} // namespace varnis
