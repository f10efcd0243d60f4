#include "core/utf8_validator.h"

#include <algorithm>
#include <cstddef>

#include "core/utf8.h"

namespace varnis {

namespace {

// The length a sequence claims by its first byte.
std::size_t sequence_length(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// `bytes` without a sequence at its end that the bytes after it would
// finish (at most three bytes).
std::size_t whole_sequences_length(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: its lead is further back
        }
        return sequence_length(byte) > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

} // namespace

void Utf8Validator::feed(std::string_view part) {
    if (!valid_) {
        return;
    }
    if (!cut_.empty()) {
        const std::size_t missing =
            sequence_length(static_cast<unsigned char>(cut_.front())) - cut_.size();
        const std::size_t taken = std::min(missing, part.size());
        cut_.append(part.substr(0, taken));
        part.remove_prefix(taken);
        if (taken < missing) {
            return;
        }
        valid_ = is_valid_utf8(cut_);
        cut_.clear();
        if (!valid_) {
            return;
        }
    }
    const std::size_t whole = whole_sequences_length(part);
    valid_ = is_valid_utf8(part.substr(0, whole));
    cut_.assign(part.substr(whole));
}

} // namespace varnis
