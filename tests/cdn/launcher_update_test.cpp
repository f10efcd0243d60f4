/*
 * Tests check_launcher_update, which first calls a self-update check passed in as a callable and
 * fetches launcher-update.json from the base address when that check finds no release or fails.
 * The result holds the current and latest versions, whether they differ, and notes, and each path
 * writes its own line to the launcher log. Fixed check results are built with answering, and the
 * last test builds a real UpdateChecker against a scripted endpoint instead.
 */
#include "cdn/launcher_update.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/direct_connection_env.h"
#include "support/local_port_lock.h"
#include "support/loopback_port.h"
#include "support/sandbox.h"
#include "support/scripted_http_server.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::http_reply;
using test::ScriptedHttpServer;
using test::ScriptedRequest;

using FacilityAnswer = Result<std::optional<AvailableRelease>>;

// Wraps a fixed result in a check that returns it on every call.
SelfUpdateCheck answering(const FacilityAnswer& answer) {
    return [answer] { return answer; };
}

// A check that succeeds but finds no release, which sends check_launcher_update on to the
// document.
const SelfUpdateCheck kNoRelease = answering(std::optional<AvailableRelease>{});

class LauncherUpdate : public test::SandboxTest {
protected:
    test::DirectConnectionEnv direct_;

    static std::string log_text() { return test::read_file("logs/launcher.log"); }
};

struct DocumentCase {
    std::string name;
    std::string document;
    std::string latest;
    bool available;
    std::string notes;
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

class FallbackDocument : public LauncherUpdate,
                         public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(FallbackDocument, ReadsVersionAndNotes) {
    const auto& c = GetParam();
    // Every request gets the case's document with status 200.
    ScriptedHttpServer server([&](const ScriptedRequest&) { return http_reply(200, c.document); });
    const auto info = check_launcher_update(server.base_url(), "1.0.0", kNoRelease);
    ASSERT_TRUE(info.has_value()) << info.error().text;
    // ordered_json keeps insertion order, so comparing the dumps also fixes the key order that
    // to_json writes.
    EXPECT_EQ(to_json(*info).dump(), nlohmann::ordered_json({{"current_version", "1.0.0"},
                                                             {"latest_version", c.latest},
                                                             {"update_available", c.available},
                                                             {"notes", c.notes}})
                                         .dump());
    EXPECT_THAT(log_text(),
                HasSubstr(fmt::format("[INFO] Checked launcher update via self-updater: "
                                      "current=1.0.0, latest={}, update_available={}\n",
                                      c.latest, c.available ? "true" : "false")));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/launcher-update.json");
}

// A missing or non-string version falls back to the current one, and missing or non-string notes
// fall back to a fixed text. A top level that is not an object counts as empty. update_available
// is true whenever the version text differs from 1.0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackDocument,
    ::testing::Values(
        DocumentCase{"Same", R"({"version":"1.0.0","notes":"Fixes"})", "1.0.0", false, "Fixes"},
        DocumentCase{"SameNoNotes", R"({"version":"1.0.0"})", "1.0.0", false, "Актуальная сборка"},
        DocumentCase{"Newer", R"({"version":"1.1.0","notes":"New"})", "1.1.0", true, "New"},
        // No ordering: a lower or differently written version is offered too.
        DocumentCase{"Lower", R"({"version":"0.9.0"})", "0.9.0", true, "Актуальная сборка"},
        DocumentCase{"WrittenDifferently", R"({"version":"1.0"})", "1.0", true,
                     "Актуальная сборка"},
        DocumentCase{"Empty", "{}", "1.0.0", false, "Актуальная сборка"},
        DocumentCase{"NumberVersion", R"({"version":2,"notes":7})", "1.0.0", false,
                     "Актуальная сборка"},
        DocumentCase{"TopLevelArray", R"(["2.0.0"])", "1.0.0", false, "Актуальная сборка"},
        DocumentCase{"TopLevelText", R"("2.0.0")", "1.0.0", false, "Актуальная сборка"}),
    [](const auto& info) { return info.param.name; });

TEST_F(LauncherUpdate, ADocumentThatIsNotJsonFailsWithTheParserMessage) {
    ScriptedHttpServer server(
        [](const ScriptedRequest&) { return http_reply(200, "{\"version\":"); });
    const auto info = check_launcher_update(server.base_url(), "1.0.0", kNoRelease);
    ASSERT_FALSE(info.has_value());
    // The message is a fixed prefix followed by the JSON parser's own text, which the length check
    // requires to be non-empty.
    EXPECT_TRUE(info.error().text.starts_with("Ошибка метаданных обновления: "))
        << info.error().text;
    EXPECT_GT(info.error().text.size(), std::string_view("Ошибка метаданных обновления: ").size());
}

TEST_F(LauncherUpdate, TheFacilityAnswersFirst) {
    ScriptedHttpServer server([](const ScriptedRequest&) { return http_reply(200, "{}"); });
    // A release with version 2.0.0 and no notes. The server is never asked, and notes come out
    // empty rather than as the default text.
    const auto info =
        check_launcher_update(server.base_url(), "1.0.0",
                              answering(std::optional<AvailableRelease>{AvailableRelease{
                                  "2.0.0", std::nullopt, std::nullopt, "u", "s"}}));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(to_json(*info).dump(), R"({"current_version":"1.0.0","latest_version":"2.0.0",)"
                                     R"("update_available":true,"notes":""})");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_THAT(log_text(), HasSubstr("[INFO] self-updater found new version 2.0.0\n"));
    EXPECT_THAT(log_text(), Not(HasSubstr("Checked launcher update via ")));
}

TEST_F(LauncherUpdate, AFailingFacilityIsPassedOverSilently) {
    ScriptedHttpServer server(
        [](const ScriptedRequest&) { return http_reply(200, R"({"version":"1.0.0"})"); });
    // The check's error text never reaches the log, and the document's answer is used instead.
    const auto info =
        check_launcher_update(server.base_url(), "1.0.0", answering(fail("endpoint unreachable")));
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->update_available);
    EXPECT_THAT(log_text(), Not(HasSubstr("endpoint unreachable")));
}

TEST_F(LauncherUpdate, AnUnreachableServerGivesTheFetchMessage) {
    const auto base = fmt::format("http://127.0.0.1:{}", test::free_loopback_port());
    // A mock file exists, yet for this base address the fetch error is returned as it is.
    test::write_file("mock-server/launcher-update.json", R"({"version":"9.0.0"})");
    EXPECT_EQ(check_launcher_update(base, "1.0.0", kNoRelease),
              fail("CDN недоступен: launcher-update.json"));
}

TEST_F(LauncherUpdate, WithoutAnAddressTheEffectiveBaseIsUsed) {
    ScriptedHttpServer server(
        [](const ScriptedRequest&) { return http_reply(200, R"({"version":"1.2.0"})"); });
    // With no address given, the base comes from LAUNCHER_CDN, and its trailing slash does not
    // disturb the request path.
    const test::ScopedEnv env("LAUNCHER_CDN", (server.base_url() + "/").c_str());
    const auto info = check_launcher_update(std::nullopt, "1.0.0", kNoRelease);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->latest_version, "1.2.0");
}

TEST_F(LauncherUpdate, TheLocalServerAddressFallsBackToTheMockDirectory) {
    // Nothing of this test may listen on 18765 meanwhile.
    const test::LocalServerPortLock lock;
    test::write_file("mock-server/launcher-update.json", R"({"version":"1.0.1","notes":"mock"})");
    // Unlike the free port in AnUnreachableServerGivesTheFetchMessage, this address is answered
    // from mock-server when nothing listens on it.
    const auto info = check_launcher_update("http://127.0.0.1:18765", "1.0.0", kNoRelease);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->latest_version, "1.0.1");
    EXPECT_EQ(info->notes, "mock");
}

TEST_F(LauncherUpdate, TheSelfUpdaterReadsItsEndpoint) {
    // Doubled braces are fmt escapes for literal braces, and the platforms entry is keyed by
    // current_update_target().
    const std::string release = fmt::format(
        R"({{"version":"1.4.0","notes":"Faster","pub_date":"2024-05-01T12:00:00Z",)"
        R"("platforms":{{"{}":{{"url":"https://example.invalid/l.tar.gz","signature":"sig"}}}}}})",
        current_update_target());
    ScriptedHttpServer endpoint([&](const ScriptedRequest&) { return http_reply(200, release); });
    const auto checker = UpdateChecker::create(
        {endpoint.base_url() + "/launcher/launcher-update.json", configured_self_updater().pubkey},
        "1.0.0", current_update_target(), fetch_release_document);
    ASSERT_TRUE(checker.has_value()) << checker.error().text;
    // The base is a closed port, so success shows the checker's answer was used and the document
    // was never fetched.
    const auto info =
        check_launcher_update(fmt::format("http://127.0.0.1:{}", test::free_loopback_port()),
                              "1.0.0", [&] { return checker->check(); });
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->latest_version, "1.4.0");
    EXPECT_EQ(info->notes, "Faster");
    ASSERT_EQ(endpoint.requests().size(), 1u);
    EXPECT_EQ(endpoint.requests()[0].target, "/launcher/launcher-update.json");
}

} // namespace
} // namespace varnis
