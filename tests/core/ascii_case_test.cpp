/*
 * Checks that ascii_lowercase changes only A–Z, even under a UTF-8 locale, and that
 * equals_ignoring_ascii_case equates only those case pairs.
 */
#include "core/ascii_case.h"

#include <clocale>

#include <gtest/gtest.h>

namespace varnis {
namespace {

TEST(AsciiCase, FoldsOnlyTheLettersAToZ) {
    // The characters @ [ ` { sit right next to the letter ranges, so an off-by-one fold would
    // change them.
    EXPECT_EQ(ascii_lowercase("Content-TYPE: X/Y 09 @[`{"), "content-type: x/y 09 @[`{");
    // Bytes beyond ASCII stay, whatever the locale: "Ä" in UTF-8 and Latin-1.
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(ascii_lowercase("\xc3\x84\xc4"), "\xc3\x84\xc4");
    // Resets the locale so later tests run under "C".
    std::setlocale(LC_ALL, "C");
}

TEST(AsciiCase, ComparesIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // "[" and "{" differ by 0x20, just like a letter case pair, yet they must not compare equal.
    const Case cases[] = {
        {"Range", "range", true},        {"RANGE", "rAnGe", true},   {"", "", true},
        {"Range", "Ranges", false},      {"Rang", "Range", false},   {"[", "{", false},
        {"\xc3\x84", "\xc3\xa4", false}, {"abcDEF", "ABCdef", true}, {"abc", "abcd", false},
        {"ab1", "ab2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    }
}

} // namespace
} // namespace varnis
