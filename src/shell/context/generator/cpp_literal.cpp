/*
 * Turns arbitrary bytes into C++ literal source for generated files. Printable ASCII other than
 * '"', '\' and '?' passes through, every other byte becomes an octal escape, and long output is
 * split into adjacent literals that the compiler joins.
 */
#include "shell/context/generator/cpp_literal.h"

#include <fmt/format.h>

namespace varnis::generator {

std::string cpp_string_literal(std::string_view bytes, std::size_t width) {
    std::string out = "\"";
    std::size_t line = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // '?' is escaped so no trigraph-like sequence reaches the compiler.
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
            ++line;
        } else {
            // Exactly three digits are always written, so "\012" followed by the digit '7' cannot
            // be read as a longer escape; byte 255 is "\377", the widest case.
            out += fmt::format("\\{:03o}", byte);
            line += 4;
        }
        if (line >= width) {
            out += "\"\n    \"";
            line = 0;
        }
    }
    out += '"';
    return out;
}

std::string cpp_string_view(std::string_view text) {
    // A width of 2^30 keeps the literal on one line, and passing the size keeps embedded NUL bytes
    // inside the view.
    return fmt::format("std::string_view({}, {})", cpp_string_literal(text, 1u << 30), text.size());
}

} // namespace varnis::generator
