/*
 * Decodes UTF-8 one code point at a time and builds validation, lossy conversion, splitting and
 * trimming on it. decode_utf8 is the single strict decoder: it rejects overlong forms, surrogates
 * and anything above U+10FFFF, and the scanning functions advance by the length it returns
 * wherever it succeeds. Lossy conversion pairs it with invalid_subpart_length, which decides how
 * many bytes one replacement character covers. When a decode fails, validation returns false,
 * splitting treats the byte as one non-space byte and trimming stops.
 */
#include "core/utf8.h"

#include <cstring>
#include <vector>

namespace varnis {

std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes) {
    // Keeps byte(0) in range for an empty view.
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(0);
    // ASCII is its own code point and one byte long.
    if (first < 0x80) {
        return DecodedCodePoint{first, 1};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start an overlong two-byte
    // form of an ASCII code point.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code_point = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code_point = first & 0x0F;
        if (first == 0xE0) {
            second_min = 0xA0; // overlong
        } else if (first == 0xED) {
            second_max = 0x9F; // surrogates
        }
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code_point = first & 0x07;
        // 0xF0 needs a second byte of at least 0x90 to avoid overlong four-byte forms, and 0xF4 at
        // most 0x8F to stay at or below U+10FFFF.
        if (first == 0xF0) {
            second_min = 0x90;
        } else if (first == 0xF4) {
            second_max = 0x8F;
        }
    } else {
        // Continuation bytes 0x80 to 0xBF and leads 0xF5 and above cannot start a sequence.
        return std::nullopt;
    }
    // A sequence cut short by the end of the view is rejected, not padded.
    if (bytes.size() < length) {
        return std::nullopt;
    }
    // Only the second byte has a narrowed range; later ones may be any continuation byte. Example:
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC, with length 3.
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        const unsigned char low = i == 1 ? second_min : 0x80;
        const unsigned char high = i == 1 ? second_max : 0xBF;
        if (next < low || next > high) {
            return std::nullopt;
        }
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return DecodedCodePoint{code_point, length};
}

namespace {

// Length of the maximal prefix of an invalid sequence that could have started
// a valid one; it is replaced by a single U+FFFD.
std::size_t invalid_subpart_length(std::string_view bytes) {
    // Mirrors the ranges of decode_utf8 but counts the bytes that fit before the first misfit
    // instead of rejecting; bytes must not be empty. Example: E2 82 41 stops at 0x41 with i = 2,
    // so E2 82 become one U+FFFD and 0x41 is then kept as ASCII.
    const auto first = static_cast<unsigned char>(bytes[0]);
    std::size_t expected = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        expected = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        expected = 3;
        second_min = first == 0xE0 ? 0xA0 : 0x80;
        second_max = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        expected = 4;
        second_min = first == 0xF0 ? 0x90 : 0x80;
        second_max = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        // A byte that cannot lead a sequence is replaced on its own.
        return 1;
    }
    std::size_t i = 1;
    // A valid prefix cut off by the end of the input, such as a trailing E2 82, is counted whole.
    while (i < expected && i < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        const unsigned char low = i == 1 ? second_min : 0x80;
        const unsigned char high = i == 1 ? second_max : 0xBF;
        if (next < low || next > high) {
            break;
        }
        ++i;
    }
    return i;
}

} // namespace

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    // The reservation fits the common case; each replacement writes three bytes for as few as one,
    // so the result can still grow past it.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII, most of any document, are taken whole.
        std::size_t ascii_end = pos;
        while (ascii_end < bytes.size() && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) {
            ++ascii_end;
        }
        if (ascii_end > pos) {
            out.append(bytes.substr(pos, ascii_end - pos));
            pos = ascii_end;
            continue;
        }
        const auto decoded = decode_utf8(bytes.substr(pos));
        if (decoded) {
            // Valid multi-byte sequences are copied as they are, not re-encoded.
            out.append(bytes.substr(pos, decoded->length));
            pos += decoded->length;
        } else {
            out.append("\xEF\xBF\xBD");
            // The subpart length is always at least 1, so the loop always advances.
            pos += invalid_subpart_length(bytes.substr(pos));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Eight bytes at a time through ASCII, most of any document.
        std::uint64_t word = 0;
        // Only a full eight-byte word is tested, read through memcpy so no alignment is needed; on
        // a set top bit, or in a tail shorter than eight bytes, one code point is decoded and the
        // word test is retried from there.
        if (pos + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        const auto decoded = decode_utf8(bytes.substr(pos));
        if (!decoded) {
            return false;
        }
        pos += decoded->length;
    }
    return true;
}

bool is_unicode_whitespace(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The block U+2000 to U+200A is matched as a range rather than case by case.
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t word_start = std::string_view::npos;
    while (pos < text.size()) {
        const auto decoded = decode_utf8(text.substr(pos));
        // An undecodable byte counts as one non-space byte, so it joins or starts a word and the
        // scan moves on by one.
        const std::size_t length = decoded ? decoded->length : 1;
        const bool space = decoded && is_unicode_whitespace(decoded->code_point);
        // Example: "a", U+3000, "b" yields "a" and "b"; a run of spaces closes one word and yields
        // no empty ones.
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += length;
    }
    // A word that reaches the end of the text has no space after it to close it.
    if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start));
    }
    return words;
}

std::string_view strip_unicode_whitespace(std::string_view text) {
    while (!text.empty()) {
        const auto decoded = decode_utf8(text);
        if (!decoded || !is_unicode_whitespace(decoded->code_point)) {
            break;
        }
        text.remove_prefix(decoded->length);
    }
    while (!text.empty()) {
        // The last code point starts at the last byte that is not a
        // continuation byte.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto decoded = decode_utf8(text.substr(start));
        // When the bytes from start do not form exactly one sequence ending at the end, as with
        // stray continuation bytes, trimming stops. Example: a trailing E3 80 80 decodes to
        // U+3000, and its three bytes are removed.
        if (!decoded || start + decoded->length != text.size() ||
            !is_unicode_whitespace(decoded->code_point)) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return text;
}

} // namespace varnis
