#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnis::generator {

// `bytes` as C++ string-literal pieces, split into lines of about `width`
// source characters. Bytes outside printable ASCII become three-digit octal
// escapes, so a literal never depends on the character after it.
std::string cpp_string_literal(std::string_view bytes, std::size_t width = 96);

// A std::string_view expression over the literal, exact in length.
std::string cpp_string_view(std::string_view text);

} // namespace varnis::generator
