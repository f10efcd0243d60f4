/*
 * Checks download_image and cached_image against a real nginx serving files from the sandbox, so
 * Content-Type comes from nginx's extension map rather than from the test. The fixture writes the
 * site files and then starts nginx with a types block and one redirect. Each test fetches from
 * that server, and one test stops it partway to show the cache answering on its own.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "cdn/image_cache.h"
#include "support/direct_connection_env.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

// Images as a production web server labels them, by file name.
class ImageCacheNginxTest : public test::SandboxTest {
protected:
    ImageCacheNginxTest() {
        test::write_file("site/news/a.png", "PNGDATA");
        test::write_file("site/news/b.webp", "WEBP");
        test::write_file("site/news/c.svg", "<svg/>");
        test::write_file("site/news/d.jpg", "JPG");
        // One file of exactly kMaxImageBytes and one a byte over, for the length limit.
        test::write_file("site/limit.png", std::string(kMaxImageBytes, 'x'));
        test::write_file("site/over.png", std::string(kMaxImageBytes + 1, 'x'));
        // svg files are labelled image/svg+xml, a type download_image refuses, and /moved.png
        // answers 302 to /news/a.png.
        nginx_ = std::make_unique<test::NginxServer>(
            "site", "nginx-state",
            "types { image/png png; image/webp webp; image/svg+xml svg; image/jpeg jpg; }\n"
            "        location = /moved.png { return 302 /news/a.png; }");
    }

    std::string url(const std::string& path) const { return nginx_->base_url() + path; }

    test::DirectConnectionEnv direct_;
    std::unique_ptr<test::NginxServer> nginx_;
};

TEST_F(ImageCacheNginxTest, MediaTypesAsNginxSendsThem) {
    EXPECT_EQ(download_image(url("/news/a.png")), "data:image/png;base64,UE5HREFUQQ==");
    EXPECT_EQ(download_image(url("/news/b.webp")), "data:image/webp;base64,V0VCUA==");
    EXPECT_EQ(download_image(url("/news/d.jpg")), "data:image/jpeg;base64,SlBH");
    EXPECT_EQ(download_image(url("/news/c.svg")), std::nullopt);
    EXPECT_EQ(download_image(url("/news/missing.png")), std::nullopt);
    EXPECT_EQ(download_image(url("/moved.png")), "data:image/png;base64,UE5HREFUQQ==");
}

TEST_F(ImageCacheNginxTest, DeclaredLengthLimit) {
    EXPECT_TRUE(download_image(url("/limit.png")).has_value());
    EXPECT_EQ(download_image(url("/over.png")), std::nullopt);
}

TEST_F(ImageCacheNginxTest, RelativeReferenceIsJoinedAndCached) {
    const std::string base = nginx_->base_url();
    // A base with two trailing slashes plus a reference with a leading slash, and later one slash
    // plus no leading slash, must map to the same cache entry, because the second lookup runs with
    // nginx stopped.
    const auto first = cached_image(
        {.base_url = base + "//", .reference = "/news/a.png", .cache_dir = "logs/cache/d"});
    EXPECT_EQ(first, "data:image/png;base64,UE5HREFUQQ==");
    nginx_.reset();
    // The server is gone: the stored text answers.
    EXPECT_EQ(cached_image(
                  {.base_url = base + "/", .reference = "news/a.png", .cache_dir = "logs/cache/d"}),
              first);
}

} // namespace
} // namespace varnis
