/*
 * Folds case for A to Z only, by byte arithmetic, and compares texts byte by byte after folding;
 * texts of different lengths never compare equal.
 */
#include "core/ascii_case.h"

#include <algorithm>

namespace varnis {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The four-iterator std::equal checks lengths first, so "ab" and "AbC" differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace varnis
