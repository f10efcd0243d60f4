/*
 * Checks that Utf8Validator, fed a text in three consecutive parts, reaches the same verdict as
 * is_valid_utf8 on the whole text.
 */
#include "core/utf8_validator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace varnis {
namespace {

// Every way of cutting each text into parts gives what the whole text gives.
TEST(Utf8Validator, AgreesWithTheWholeTextWhereverItIsCut) {
    const std::vector<std::string> texts = {
        "",
        "plain ascii",
        "\xD0\x9A\xD0\xB0\xD0\xB4\xD1\x80\xD0\xB8\xD1\x81", // Кадрис
        "a\xE2\x82\xAC"
        "b\xF0\x9F\x98\x80"
        "c", // € and an emoji
        "cut at the end \xE2\x82",
        "\xF0\x9F\x98",
        "stray \x80 continuation",
        "bad lead \xFF",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        "\xE2\x82"
        "x",
    };
    for (const auto& text : texts) {
        const bool expected = is_valid_utf8(text);
        // Every pair first <= second is tried, empty parts included: a text of n bytes gives
        // (n+1)(n+2)/2 cuttings, e.g. 10 for three bytes.
        for (std::size_t first = 0; first <= text.size(); ++first) {
            for (std::size_t second = first; second <= text.size(); ++second) {
                Utf8Validator validator;
                validator.feed(std::string_view(text).substr(0, first));
                validator.feed(std::string_view(text).substr(first, second - first));
                validator.feed(std::string_view(text).substr(second));
                // valid() must already be false when a sequence is left unfinished at the end, as
                // the cut-off texts expect.
                EXPECT_EQ(validator.valid(), expected)
                    << text << " cut at " << first << ", " << second;
            }
        }
    }
}

} // namespace
} // namespace varnis
