#pragma once

#include <string>
#include <string_view>

namespace varnis {

// Appends `text` as a JSON string: between double quotes, the quotation mark
// and the backslash after a backslash, U+0008, U+0009, U+000A, U+000C and
// U+000D as \b \t \n \f \r, every other character below U+0020 as \u00xx
// (lower-case hex), everything else (the solidus, U+007F, non-ASCII) as its
// own bytes. For valid UTF-8 this is exactly what nlohmann's compact dump
// writes. Returns false when `text` is not valid UTF-8 (its bytes are then
// copied as they are, which that dump would not do).
bool append_json_string(std::string& out, std::string_view text);

// The same, with text that is not valid UTF-8 spelt as the library's dump
// spells it when told to replace such bytes (U+FFFD): what every file and
// reply of the launcher writes for such text.
void append_json_string_replacing(std::string& out, std::string_view text);

} // namespace varnis
