#pragma once

#include <string>
#include <string_view>

namespace varnis {

// Letter case folded for A to Z only: protocol names (HTTP headers, HTML
// tags) and file names compared the way a case-blind volume does. Bytes
// beyond ASCII stay as they are, whatever the process's locale says.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

} // namespace varnis
