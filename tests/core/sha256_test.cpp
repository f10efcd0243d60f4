/*
 * Checks SHA-256 digests: a Sha256Stream fed in pieces must give the one-shot digest, and
 * sha256_from_hex must accept 64 hex digits in either case and refuse anything else.
 */
#include "core/sha256.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace varnis {
namespace {

constexpr std::string_view kAbc =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The digest of `bytes` added in pieces of `piece` bytes (all at once for 0).
std::string streamed_hex(std::string_view bytes, std::size_t piece) {
    Sha256Stream stream;
    while (!bytes.empty()) {
        // A piece of 0 adds everything at once; otherwise the last piece may be shorter, e.g. 5
        // bytes by 2 are added as 2, 2 and 1.
        const std::size_t length = piece == 0 ? bytes.size() : std::min(piece, bytes.size());
        stream.add(bytes.data(), length);
        bytes.remove_prefix(length);
    }
    return lower_hex(stream.finish());
}

TEST(Sha256Test, AStreamGivesTheDigestOfItsBytesHoweverTheyArePieced) {
    struct Case {
        std::string bytes;
        std::size_t piece;
        std::string hex;
    };
    std::string long_text;
    // Byte i is i*31 mod 251, e.g. 59 for i = 10; 5000 bytes span many 64-byte blocks, and pieces
    // of 63 bytes straddle every block boundary.
    for (int i = 0; i < 5000; ++i) {
        long_text += static_cast<char>(i * 31 % 251);
    }
    const std::vector<Case> cases = {
        {"", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 0, std::string(kAbc)},
        {"abc", 1, std::string(kAbc)},
        {long_text, 1, sha256_hex(long_text)},
        {long_text, 63, sha256_hex(long_text)},
        {long_text, 4096, sha256_hex(long_text)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streamed_hex(c.bytes, c.piece), c.hex) << c.bytes.size() << " by " << c.piece;
    }
    EXPECT_EQ(sha256_hex("abc"), kAbc);
}

TEST(Sha256Test, ReadsDigestsOfEitherCaseAndNothingElse) {
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    struct Case {
        std::string hex;
        bool digest;
    };
    // The cases: one digit short, one digit extra, the right length with a non-hex digit, and
    // empty text are all refused.
    const std::vector<Case> cases = {
        {std::string(kAbc), true},
        {upper, true},
        {std::string(kAbc.substr(1)), false},
        {std::string(kAbc) + "0", false},
        {std::string(kAbc.substr(1)) + "g", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto digest = sha256_from_hex(c.hex);
        ASSERT_EQ(digest.has_value(), c.digest) << c.hex;
        if (digest) {
            // Both cases read to the same digest bytes, and those are written back in lower case.
            EXPECT_EQ(lower_hex(*digest), kAbc);
            EXPECT_EQ(*digest, sha256_of("abc"));
        }
    }
}

} // namespace
} // namespace varnis
