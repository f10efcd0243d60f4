/*
 * Tests the helpers that choose and shape the CDN base address. default_cdn_base_url reads
 * LAUNCHER_CDN, trims white space and trailing slashes, and falls back to the built-in base when
 * nothing is left. uses_external_cdn compares that result with local_server_address. join_url,
 * resolve_mock_dir and cache_for_base are each checked on their own. ScopedEnv restores the
 * variable at scope end, so no case leaks into the next.
 */
#include "cdn/base_address.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cdn/document_cache.h"
#include "support/sandbox.h"
#include "varnis/build_settings.h"

namespace varnis {
namespace {

using test::ScopedEnv;

// One row of the parameterised suite: the value LAUNCHER_CDN is set to, and the base the default
// must then give.
struct BaseCase {
    const char* launcher_cdn; // nullptr: unset
    std::string expected;
};

// Lets gtest name a failing case by its value, dumped as ASCII-escaped JSON. The replace handler
// substitutes invalid UTF-8 bytes instead of throwing, so cases whose bytes are not UTF-8 still
// print.
void PrintTo(const BaseCase& c, std::ostream* os) {
    *os << (c.launcher_cdn ? nlohmann::json(c.launcher_cdn)
                                 .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                           : "unset");
}

class DefaultBaseUrl : public ::testing::TestWithParam<BaseCase> {};

TEST_P(DefaultBaseUrl, TrimsAndFallsBack) {
    // The variable is set, or unset for nullptr, for this case only.
    const ScopedEnv env("LAUNCHER_CDN", GetParam().launcher_cdn);
    EXPECT_EQ(default_cdn_base_url(), GetParam().expected);
}

// Trimming runs before the slash stripping. The loopback case loses its outer spaces and then both
// slashes. The case of slashes alone trims to empty and falls back. The case whose bytes are not
// UTF-8 falls back too. Letter case is left as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultBaseUrl,
    ::testing::Values(BaseCase{nullptr, build::kBuiltInCdnBaseUrl},
                      BaseCase{"", build::kBuiltInCdnBaseUrl},
                      BaseCase{" http://127.0.0.1:18765// ", "http://127.0.0.1:18765"},
                      BaseCase{"///", build::kBuiltInCdnBaseUrl},
                      BaseCase{" \t\n ", build::kBuiltInCdnBaseUrl},
                      // U+3000 and U+00A0 are white space too.
                      BaseCase{"\u3000https://cdn.test/\u00a0", "https://cdn.test"},
                      // White space before the slashes stays.
                      BaseCase{"https://cdn.test /", "https://cdn.test "},
                      BaseCase{"\xff\xfe", build::kBuiltInCdnBaseUrl},
                      BaseCase{"HTTPS://Cdn.Test", "HTTPS://Cdn.Test"}));

TEST(UsesExternalCdn, OnlyTheExactLocalAddressIsLocal) {
    // Only a value that trims to exactly local_server_address counts as local. Another host name
    // or another port is external. An unset variable gives the built-in base, which is external
    // too.
    const std::pair<const char*, bool> cases[] = {
        {" http://127.0.0.1:18765// ", false},
        {"http://127.0.0.1:18765", false},
        {"http://localhost:18765", true},
        {"http://127.0.0.1:18766", true},
        {nullptr, true},
    };
    for (const auto& [value, external] : cases) {
        const ScopedEnv env("LAUNCHER_CDN", value);
        EXPECT_EQ(uses_external_cdn(), external) << (value ? value : "(unset)");
    }
    EXPECT_EQ(local_server_address(), "http://127.0.0.1:18765");
}

TEST(JoinUrl, OneSlashBetweenBaseAndPath) {
    // Trailing slashes of the base and leading slashes of the path collapse into one. An empty
    // base still gets the slash, so "x" becomes "/x".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://cdn.test///", "/news.json", "https://cdn.test/news.json"},
        {"https://cdn.test", "news.json", "https://cdn.test/news.json"},
        {"https://cdn.test/a/", "//b/c.json", "https://cdn.test/a/b/c.json"},
        {"", "x", "/x"},
    };
    for (const auto& [base, path, url] : cases) {
        EXPECT_EQ(join_url(base, path), url);
    }
}

class ResolveMockDir : public test::SandboxTest {};

// The folder is made relative to the working directory, and that relative path is what comes back.
TEST_F(ResolveMockDir, PrefersTheWorkingDirectoryFolder) {
    std::filesystem::create_directory("mock-server");
    EXPECT_EQ(resolve_mock_dir(), "mock-server");
}

// With only a plain file of that name, the answer is mock-server under the build's development
// directory, or the bare relative name when that setting is empty.
TEST_F(ResolveMockDir, OtherwiseTheDevelopmentDirectory) {
    // A plain file of that name is not the folder.
    test::write_file("mock-server", "");
    const std::string_view dev = build::kDevelopmentDirectory;
    EXPECT_EQ(resolve_mock_dir(), dev.empty() ? std::filesystem::path("mock-server")
                                              : std::filesystem::path(dev) / "mock-server");
}

// The folder name is a fixed digest of the base. Any number of trailing slashes maps to the same
// name, while a trailing space or a change of letter case gives a different one.
TEST(CacheForBase, DigestOfTheAddressWithoutTrailingSlashes) {
    const std::filesystem::path root = "logs/cache";
    const auto local = root / "4b05f8644549af49a1734e2bf95dfc877b56c03ade8aa33323e7958d1e63d6a2";
    EXPECT_EQ(cache_for_base(root, "http://127.0.0.1:18765"), local);
    EXPECT_EQ(cache_for_base(root, "http://127.0.0.1:18765/"), local);
    EXPECT_EQ(cache_for_base(root, "http://127.0.0.1:18765///"), local);
    // No other normalisation: a trailing space names another server.
    EXPECT_EQ(cache_for_base(root, "https://cdn.example.test "),
              root / "57075fb0f716c77c8676b71254691901d807b1399547a22fd50bc1108e520aef");
    EXPECT_NE(cache_for_base(root, "HTTP://127.0.0.1:18765"), local);
}

} // namespace
} // namespace varnis
