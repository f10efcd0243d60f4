#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnis::desktop {

// Replies to the page travel in parts of a bounded size. Handing a reply to
// WebKit converts and copies it on the window's thread, which draws nothing
// meanwhile: a manifest of 50,000 files is 10 MB, a fifth of a second in one
// piece, a few milliseconds a part.
//
// Each message the page gets is one of:
//   "{..."            the whole reply (every reply text is a JSON object);
//   "+ID:PART"        the first part of a longer one; the page asks for the
//                     next part by sending "+ID";
//   "+PART"           a further part with more to come;
//   "=PART"           the last part.
// Parts end on character boundaries, so each is valid UTF-8 on its own.
class ReplyParts {
public:
    static constexpr std::size_t kPartBytes = 256 * 1024;

    ReplyParts() = default;
    explicit ReplyParts(std::size_t part_bytes) : part_bytes_(part_bytes) {}

    // The first message for a reply, keeping the rest for `next`.
    std::string first(std::string text);

    // Whether a message from the page asks for a further part.
    static bool is_request(std::string_view message) { return message.starts_with('+'); }

    // The message that answers a request; a reply it does not know (already
    // handed out, or dropped) ends at once with nothing, which the page
    // cannot read as JSON and so fails the call.
    std::string next(std::string_view request);

    // Drops every reply not yet handed out (the page that waited is gone).
    void clear() { pending_.clear(); }

    std::size_t pending() const { return pending_.size(); }

private:
    struct Pending {
        std::string text;
        std::size_t offset = 0;
    };

    // The end of the part that starts at `offset`.
    std::size_t part_end(const std::string& text, std::size_t offset) const;

    std::size_t part_bytes_ = kPartBytes;
    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, Pending> pending_;
};

} // namespace varnis::desktop
