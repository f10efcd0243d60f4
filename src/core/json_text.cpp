/*
 * Writes a byte string as a JSON string literal without building a library value for it, matching
 * the library's compact dump for valid UTF-8, and falls back to the library's replacing dump when
 * the bytes are not valid UTF-8.
 */
#include "core/json_text.h"

#include <array>

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace varnis {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The short escape of a byte, empty for one that has none.
std::string_view named_escape(unsigned char byte) {
    switch (byte) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        return {};
    }
}

// The ASCII bytes written as they are.
constexpr auto kPlainBytes = [] {
    std::array<bool, 256> plain{};
    // Only 0x20 through 0x7F, minus the quote and backslash, count as plain; control bytes and
    // bytes of 0x80 and up take the slower paths below.
    for (unsigned byte = 0x20; byte < 0x80; ++byte) {
        plain[byte] = byte != '"' && byte != '\\';
    }
    return plain;
}();

} // namespace

bool append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    bool valid = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Plain runs, most of any string, are copied whole.
        std::size_t end = pos;
        while (end < text.size() && kPlainBytes[static_cast<unsigned char>(text[end])]) {
            ++end;
        }
        out.append(text.substr(pos, end - pos));
        pos = end;
        if (pos == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const auto decoded = decode_utf8(text.substr(pos));
            // An invalid sequence advances a single byte, so the scan keeps going and only the
            // returned flag records the flaw.
            const std::size_t length = decoded ? decoded->length : 1;
            valid = valid && decoded.has_value();
            out.append(text.substr(pos, length));
            pos += length;
            continue;
        }
        if (const std::string_view named = named_escape(byte); !named.empty()) {
            out.append(named);
        } else {
            const char escape[] = {
                '\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
            out.append(escape, sizeof escape);
        }
        ++pos;
    }
    out.push_back('"');
    return valid;
}

void append_json_string_replacing(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    if (!append_json_string(out, text)) {
        // Drops the partly written literal so the replacing dump starts where it did.
        out.resize(start);
        out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

} // namespace varnis
