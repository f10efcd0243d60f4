/*
 * Cuts long reply texts into numbered parts without splitting a UTF-8 character. first starts a
 * reply and stores the rest under a fresh id, next hands out the following part for "+ID", and the
 * entry is erased once its last part has been sent.
 */
#include "shell/desktop/reply_parts.h"

#include <charconv>

#include <fmt/format.h>

namespace varnis::desktop {

namespace {

bool continues_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::size_t ReplyParts::part_end(const std::string& text, std::size_t offset) const {
    std::size_t end = offset + part_bytes_;
    if (end >= text.size()) {
        return text.size();
    }
    // Back to the start of the character the cut would split; a part holds
    // at least one whole character, whatever the part size.
    std::size_t cut = end;
    // For example, with parts of 2 bytes and the text "a" followed by a 3-byte character and "b":
    // from offset 0 the cut moves back to 1, giving "a". From offset 1 it reaches the offset
    // itself, so the loop below extends the end to 4 and the part holds the whole character.
    while (cut > offset && continues_character(text[cut])) {
        --cut;
    }
    if (cut > offset) {
        return cut;
    }
    while (end < text.size() && continues_character(text[end])) {
        ++end;
    }
    return end;
}

std::string ReplyParts::first(std::string text) {
    if (text.size() <= part_bytes_) {
        return text;
    }
    // Ids come from a counter, so each one is new, and a first part looks like "+1:...".
    const std::uint64_t id = next_id_++;
    const std::size_t end = part_end(text, 0);
    std::string message = fmt::format("+{}:", id);
    message.append(text, 0, end);
    pending_.insert_or_assign(id, Pending{std::move(text), end});
    return message;
}

std::string ReplyParts::next(std::string_view request) {
    std::uint64_t id = 0;
    const std::string_view digits = request.substr(1);
    const auto [end_of_id, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), id);
    const auto it = pending_.find(id);
    // A malformed id, trailing characters after the digits or an unknown id all get the bare "=".
    if (error != std::errc{} || end_of_id != digits.data() + digits.size() ||
        it == pending_.end()) {
        return "=";
    }
    Pending& reply = it->second;
    const std::size_t end = part_end(reply.text, reply.offset);
    const bool last = end == reply.text.size();
    std::string message(1, last ? '=' : '+');
    message.append(reply.text, reply.offset, end - reply.offset);
    reply.offset = end;
    if (last) {
        pending_.erase(it);
    }
    return message;
}

} // namespace varnis::desktop
