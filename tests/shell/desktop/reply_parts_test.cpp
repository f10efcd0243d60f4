/*
 * Drives ReplyParts as the page would. first() returns either the whole reply or a '+' message
 * that carries a request token. Each next(token) then returns a '+' part or a final '=' part. The
 * tests check that parts rejoin to the original text, stay valid UTF-8, keep concurrent replies
 * apart, end at once on unknown or cleared tokens, and leave pending() at zero once a reply is
 * done.
 */
#include "shell/desktop/reply_parts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace varnis::desktop {
namespace {

// Plays the page's side: the first message, then requests until the last
// part; returns every message received.
std::vector<std::string> receive(ReplyParts& parts, std::string text) {
    std::vector<std::string> messages{parts.first(std::move(text))};
    if (!messages.front().starts_with('+')) {
        return messages;
    }
    // The token is everything before the first ':'; later messages carry only a one-byte marker.
    const std::string request = messages.front().substr(0, messages.front().find(':'));
    while (messages.back().starts_with('+')) {
        messages.push_back(parts.next(request));
        // Capping at 10,000 messages makes a reply that never sends '=' fail instead of hanging
        // the test.
        EXPECT_LT(messages.size(), 10'000u) << "the reply never ends";
        if (messages.size() >= 10'000u) {
            break;
        }
    }
    return messages;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string& message = messages[i];
        // Strips the token and colon from a split first message, keeps a lone first message whole,
        // and drops the one-byte marker from every follow-up.
        out += i == 0 && message.starts_with('+') ? message.substr(message.find(':') + 1)
               : i == 0                           ? message
                                                  : message.substr(1);
    }
    return out;
}

TEST(ReplyPartsTest, EveryReplyComesBackWholeInPartsOfValidText) {
    struct Case {
        const char* name;
        std::size_t part_bytes;
        std::string text;
        std::size_t messages;
    };
    const std::string cyrillic = "{\"ok\":\"Кадрис\"}";
    // Counts follow from byte sizes. The ascii case is 7 + 93 + 2 = 102 bytes, so 4-byte parts
    // give 26. The Cyrillic case goes {"o, k":, "К, then one two-byte letter per part, then "}, 9
    // in all. With 1-byte parts the emoji, check mark and ж each still fill a whole part, 7 in
    // all.
    const Case cases[] = {
        {"short enough for one message", 64, R"({"ok":null})", 1},
        {"exactly one part", 11, R"({"ok":null})", 1},
        {"one byte over", 10, R"({"ok":null})", 2},
        {"ascii in many parts", 4, std::string(R"({"ok":")") + std::string(93, 'a') + "\"}", 26},
        {"cuts never split a letter", 3, cyrillic, 9},
        {"a part holds at least one character", 1, "{\"🐉✓ж\"}", 7},
        {"a long manifest-like reply", ReplyParts::kPartBytes,
         "{\"ok\":\"" + std::string(3 * ReplyParts::kPartBytes, 'f') + "\"}", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyParts parts(c.part_bytes);
        const auto messages = receive(parts, c.text);
        EXPECT_EQ(messages.size(), c.messages);
        EXPECT_EQ(joined(messages), c.text);
        if (messages.size() > 1) {
            EXPECT_TRUE(messages.back().starts_with('='));
        }
        for (const auto& message : messages) {
            EXPECT_TRUE(is_valid_utf8(message)) << message;
        }
        // A reply whose '=' part has been sent is no longer held.
        EXPECT_EQ(parts.pending(), 0u);
    }
}

TEST(ReplyPartsTest, RepliesInFlightTogetherKeepTheirOwnParts) {
    ReplyParts parts(4);
    const std::string a = R"({"ok":"aaaaaaaaaaaa"})";
    const std::string b = R"({"ok":"bbbbbbbbbbbbbbbbbbbbb"})";
    std::string first_a = parts.first(a);
    std::string first_b = parts.first(b);
    const std::string ask_a = first_a.substr(0, first_a.find(':'));
    const std::string ask_b = first_b.substr(0, first_b.find(':'));
    // Distinct tokens are what let the interleaved loop below fetch each reply's parts without
    // mixing them.
    ASSERT_NE(ask_a, ask_b);
    std::string got_a = first_a.substr(first_a.find(':') + 1);
    std::string got_b = first_b.substr(first_b.find(':') + 1);
    bool a_done = false;
    bool b_done = false;
    while (!a_done || !b_done) {
        if (!a_done) {
            const auto message = parts.next(ask_a);
            got_a += message.substr(1);
            a_done = message.starts_with('=');
        }
        if (!b_done) {
            const auto message = parts.next(ask_b);
            got_b += message.substr(1);
            b_done = message.starts_with('=');
        }
    }
    EXPECT_EQ(got_a, a);
    EXPECT_EQ(got_b, b);
}

TEST(ReplyPartsTest, AnUnknownOrDroppedReplyEndsAtOnceWithNothing) {
    ReplyParts parts(4);
    const std::string first = parts.first(R"({"ok":"a long one"})");
    const std::string request = first.substr(0, first.find(':'));
    for (const char* unknown : {"+", "+0", "+x", "+1x", "+99", "+-1"}) {
        EXPECT_EQ(parts.next(unknown), "=") << unknown;
    }
    // Malformed or unknown tokens leave the real reply pending; only clear() drops it, after which
    // its own token also ends at once.
    EXPECT_EQ(parts.pending(), 1u);
    parts.clear();
    EXPECT_EQ(parts.next(request), "=");
    EXPECT_EQ(parts.pending(), 0u);
}

TEST(ReplyPartsTest, OnlyPartRequestsAreTakenForThem) {
    EXPECT_TRUE(ReplyParts::is_request("+3"));
    EXPECT_FALSE(ReplyParts::is_request(R"({"cmd":"get_installer_snapshot"})"));
    EXPECT_FALSE(ReplyParts::is_request(""));
}

} // namespace
} // namespace varnis::desktop
