#include "core/quoted_path.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.h"

namespace varnis {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Combining marks (general categories Mn, Me) in the blocks a path is likely
// to carry; shown escaped so that they cannot attach to the quote characters.
constexpr std::array kCombiningMarks{
    Range{0x0300, 0x036F}, Range{0x0483, 0x0489}, Range{0x0591, 0x05BD}, Range{0x05BF, 0x05BF},
    Range{0x05C1, 0x05C2}, Range{0x05C4, 0x05C5}, Range{0x05C7, 0x05C7}, Range{0x0610, 0x061A},
    Range{0x064B, 0x065F}, Range{0x0670, 0x0670}, Range{0x06D6, 0x06DC}, Range{0x06DF, 0x06E4},
    Range{0x06E7, 0x06E8}, Range{0x06EA, 0x06ED}, Range{0x0900, 0x0902}, Range{0x093A, 0x093A},
    Range{0x093C, 0x093C}, Range{0x0941, 0x0948}, Range{0x094D, 0x094D}, Range{0x0951, 0x0957},
    Range{0x0E31, 0x0E31}, Range{0x0E34, 0x0E3A}, Range{0x0E47, 0x0E4E}, Range{0x1AB0, 0x1AFF},
    Range{0x1DC0, 0x1DFF}, Range{0x200C, 0x200C}, Range{0x20D0, 0x20FF}, Range{0x302A, 0x302D},
    Range{0x3099, 0x309A}, Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F}, Range{0xE0100, 0xE01EF},
};

// Characters that render as nothing or control the text layout.
constexpr std::array kNonPrintable{
    Range{0x0000, 0x001F}, Range{0x007F, 0x009F}, Range{0x00AD, 0x00AD},   Range{0x034F, 0x034F},
    Range{0x061C, 0x061C}, Range{0x180E, 0x180E}, Range{0x200B, 0x200B},   Range{0x200D, 0x200F},
    Range{0x2028, 0x202E}, Range{0x2060, 0x206F}, Range{0xD800, 0xDFFF},   Range{0xFEFF, 0xFEFF},
    Range{0xFFF0, 0xFFFB}, Range{0xFFFE, 0xFFFF}, Range{0xE0000, 0xE007F},
};

template <std::size_t N> bool in_ranges(const std::array<Range, N>& ranges, char32_t cp) {
    for (const auto& [low, high] : ranges) {
        if (cp >= low && cp <= high) {
            return true;
        }
    }
    return false;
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
            if (in_ranges(kNonPrintable, cp) || in_ranges(kCombiningMarks, cp)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            } else {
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
