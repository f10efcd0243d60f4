#include "core/quoted_path.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/utf8.h"
#include "varnis/unicode_escape_table.h"

namespace varnis {

namespace {

// Combining marks (Mn, Mc, Me) would attach to the quote or the character
// before them; the other escaped categories print as nothing, reorder or
// break the line, or have no meaning yet.
bool is_escaped_code_point(char32_t cp) {
    const auto& ranges = unicode_table::kEscapedRanges;
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), cp,
        [](char32_t value, const unicode_table::Range& range) { return value < range.first; });
    // The table must be sorted by range start and not overlap: upper_bound finds the first range
    // starting above cp, so the one before it is the only candidate; with ranges [10,20] and
    // [30,40], cp 25 lands after the first, and 25 > 20 gives false.
    return after != ranges.begin() && cp <= std::prev(after)->second;
}

} // namespace

std::string quoted_path(std::string_view bytes) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto decoded = decode_utf8(bytes.substr(pos));
        if (!decoded) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos]));
            ++pos;
            continue;
        }
        const char32_t cp = decoded->code_point;
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\0':
            out += "\\0";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\n':
            out += "\\n";
            break;
        default:
            if (is_escaped_code_point(cp)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            } else {
                // Copies the source bytes rather than re-encoding cp, so the output keeps the
                // path's exact spelling.
                out.append(bytes.substr(pos, decoded->length));
            }
        }
        pos += decoded->length;
    }
    out += '"';
    return out;
}

std::string quoted_path(const std::filesystem::path& path) {
    return quoted_path(std::string_view(path.native()));
}

} // namespace varnis
