/*
 * Checks that append_json_string and append_json_string_replacing add a quoted JSON string to the
 * end of a buffer, spelled the way nlohmann::json's compact dump spells it. The plain form returns
 * whether the input was valid UTF-8. On input that is not valid UTF-8 it still appends, but copies
 * the bytes unchanged between quotes and returns false. The replacing form returns nothing and
 * matches dump with the replace error handler.
 */
#include "core/json_text.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnis {
namespace {

// Yields bytes 0 through limit - 1 in order, so 0x80 gives every ASCII byte, NUL and all control
// bytes included.
std::string every_byte_below(unsigned limit) {
    std::string text;
    for (unsigned byte = 0; byte < limit; ++byte) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

TEST(JsonText, WritesStringsAsTheLibrarysCompactDump) {
    for (const std::string& text :
         {std::string(), std::string("plain"), every_byte_below(0x80),
          std::string("\"quoted\" \\ back\\slash /solidus/"),
          std::string("Привет, мир \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"),
          std::string("\x7f\x7f mixed \x01 \xd0\x96\n")}) {
        // Starting with "[" shows the text is appended to what the buffer holds, not written over
        // it.
        std::string out = "[";
        EXPECT_TRUE(append_json_string(out, text));
        EXPECT_EQ(out, "[" + nlohmann::json(text).dump()) << text;
    }
}

TEST(JsonText, NamesTheShortEscapesAndSpellsTheRestInLowerCaseHex) {
    std::string out;
    // The explicit length of 9 keeps the final NUL, where the literal alone would end the string.
    EXPECT_TRUE(append_json_string(out, std::string("\b\t\n\f\r\x0b\x1a\x1f\0", 9)));
    EXPECT_EQ(out, R"("\b\t\n\f\r\u000b\u001a\u001f\u0000")");
}

TEST(JsonText, TextThatIsNotUtf8IsCopiedAndReported) {
    for (const std::string_view text :
         {std::string_view("\xff"), std::string_view("a\xc3"), std::string_view("\xed\xa0\x80"),
          std::string_view("\xc0\xaf"), std::string_view("ok \xf5\x80\x80\x80")}) {
        std::string out;
        EXPECT_FALSE(append_json_string(out, text));
        // Invalid bytes are neither escaped nor replaced: the output is the input between two
        // quotes.
        EXPECT_EQ(out, "\"" + std::string(text) + "\"");
    }
}

TEST(JsonText, TheReplacingFormSpellsAnyTextAsTheLibrarysReplacingDump) {
    for (const std::string_view text :
         {std::string_view(""), std::string_view("plain \"q\" \\ \x01"),
          std::string_view("\xd0\x96 ok"), std::string_view("\xff"), std::string_view("a\xc3"),
          std::string_view("\xed\xa0\x80 \n"), std::string_view("ok \xf5\x80\x80\x80 \"")}) {
        std::string out = "[";
        append_json_string_replacing(out, text);
        // dump(-1, ' ', false, replace) is the compact form that replaces bad bytes instead of
        // throwing.
        EXPECT_EQ(out, "[" + nlohmann::json(std::string(text))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            << text;
    }
}

} // namespace
} // namespace varnis
