/*
 * Builds canonical JSON from reader events. Arrays write straight into the text they were given.
 * An object's members collect, per depth, as a key plus finished text; end_object sorts them
 * through selected_, drops duplicates and the skipped key, and writes them into the object's own
 * text. Each open frame's sink is out_, the sink of its parent array, or a member's text one depth
 * up. So inside an object, key() must come before each value.
 */
#include "manifest/canonical_stream.h"

#include <algorithm>
#include <numeric>

#include "core/json_text.h"
#include "manifest/canonical_json.h"

namespace varnis {

namespace {

// A member text at least this long becomes the object's own buffer instead
// of being copied into it; the rest is written around it.
constexpr std::size_t kAdoptedTextBytes = 4096;

} // namespace

// Inside an object the value goes to the text of the member key() opened last. Inside an array the
// comma is written here, before every value but the first.
std::string& CanonicalStream::value_sink() {
    if (frames_.empty()) {
        return out_;
    }
    Frame& frame = frames_.back();
    if (frame.object) {
        return members_[frames_.size() - 1][frame.members - 1].text;
    }
    if (!frame.empty) {
        frame.sink->push_back(',');
    }
    frame.empty = false;
    return *frame.sink;
}

void CanonicalStream::open(bool object) {
    std::string& sink = value_sink();
    frames_.push_back(Frame{.object = object, .sink = &sink});
    // members_ only grows, so deeper member buffers survive for the next object at that depth.
    if (members_.size() < frames_.size()) {
        // Moving the outer vector keeps every member where it is, so the
        // sinks of open frames stay valid.
        members_.resize(frames_.size());
    }
}

void CanonicalStream::start_object() {
    open(true);
}

void CanonicalStream::start_array() {
    open(false);
    // An object writes its "{" only in end_object, because its members are reordered first.
    frames_.back().sink->push_back('[');
}

void CanonicalStream::key(std::string_view key) {
    Frame& frame = frames_.back();
    auto& members = members_[frames_.size() - 1];
    if (frame.members == members.size()) {
        members.emplace_back();
    }
    // Slots are reused, and clearing keeps the text's capacity from an earlier object at this
    // depth.
    Member& member = members[frame.members++];
    member.key.assign(key);
    member.text.clear();
}

void CanonicalStream::end_array() {
    frames_.back().sink->push_back(']');
    frames_.pop_back();
}

void CanonicalStream::end_object() {
    const std::size_t depth = frames_.size();
    // Copied before pop_back destroys it; the members at this depth stay untouched until they are
    // written.
    const Frame frame = frames_.back();
    frames_.pop_back();
    select_members(depth, frame.members);
    write_members(*frame.sink, members_[depth - 1]);
}

void CanonicalStream::select_members(std::size_t depth, std::size_t count) {
    const auto& members = members_[depth - 1];
    selected_.resize(count);
    std::iota(selected_.begin(), selected_.end(), std::size_t{0});
    // Key bytes first (std::string compares like memcmp), then document
    // order, so the last of equal keys ends each run.
    std::sort(selected_.begin(), selected_.end(), [&](std::size_t a, std::size_t b) {
        const int order = members[a].key.compare(members[b].key);
        return order != 0 ? order < 0 : a < b;
    });
    // Example: keys b, a, b at indices 0, 1, 2 sort to 1, 0, 2. Index 0 is dropped because the
    // next index has the same key, which leaves a, then the second b.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& key = members[selected_[i]].key;
        if (i + 1 < count && members[selected_[i + 1]].key == key) {
            continue;
        }
        // Depth 1 is the outermost object, so the same key deeper down is kept.
        if (depth == 1 && skipped_key_ && key == *skipped_key_) {
            continue;
        }
        selected_[kept++] = selected_[i];
    }
    selected_.resize(kept);
}

void CanonicalStream::write_members(std::string& sink, std::vector<Member>& members) {
    const auto write_key = [](std::string& out, const Member& member, bool first) {
        if (!first) {
            out.push_back(',');
        }
        append_json_string(out, member.key);
        out.push_back(':');
    };
    std::size_t largest = 0;
    for (std::size_t i = 1; i < selected_.size(); ++i) {
        if (members[selected_[i]].text.size() > members[selected_[largest]].text.size()) {
            largest = i;
        }
    }
    // Swapping buffers needs an empty sink. An array's sink already holds "[" and earlier values.
    if (!sink.empty() || selected_.empty() ||
        members[selected_[largest]].text.size() < kAdoptedTextBytes) {
        sink.push_back('{');
        for (std::size_t i = 0; i < selected_.size(); ++i) {
            const Member& member = members[selected_[i]];
            write_key(sink, member, i == 0);
            sink.append(member.text);
        }
        sink.push_back('}');
        return;
    }
    // A large member (a game's file list) is not copied: its buffer becomes
    // the object's, and what comes before it moves in front.
    std::string head = "{";
    for (std::size_t i = 0; i < largest; ++i) {
        write_key(head, members[selected_[i]], i == 0);
        head.append(members[selected_[i]].text);
    }
    write_key(head, members[selected_[largest]], largest == 0);
    // The member gets the sink's empty buffer in return; insert then shifts the large text once,
    // by the head's length.
    sink.swap(members[selected_[largest]].text);
    sink.insert(0, head);
    for (std::size_t i = largest + 1; i < selected_.size(); ++i) {
        write_key(sink, members[selected_[i]], false);
        sink.append(members[selected_[i]].text);
    }
    sink.push_back('}');
}

bool CanonicalStream::scalar(const nlohmann::ordered_json& value) {
    return append_canonical_json(value_sink(), value);
}

void CanonicalStream::string(std::string_view text) {
    append_json_string(value_sink(), text);
}

// Keeps buffer's storage, not its contents. members_ and selected_ keep their capacity too.
void CanonicalStream::restart(std::string buffer) {
    out_ = std::move(buffer);
    out_.clear();
    frames_.clear();
}

void CanonicalStream::values(std::string_view canonical) {
    // The innermost frame must be an array: the text goes straight to its sink and skips the
    // member slots.
    Frame& frame = frames_.back();
    if (!frame.empty) {
        frame.sink->push_back(',');
    }
    frame.empty = false;
    frame.sink->append(canonical);
}

void CanonicalStream::reserve_value(std::size_t bytes) {
    // In an object the target is the member key() just opened. Inside an array, nothing is
    // reserved.
    if (!frames_.empty() && frames_.back().object) {
        Member& member = members_[frames_.size() - 1][frames_.back().members - 1];
        member.text.reserve(bytes);
    } else if (frames_.empty()) {
        out_.reserve(bytes);
    }
}

} // namespace varnis
