#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnis {

// Writes the canonical text of one JSON value (what append_canonical_json
// writes for it) while the value is being read, from the reader's events, so
// the value itself is never built. Arrays are written as they go; each
// object's members wait as key and canonical text until the object closes
// and are then written in key order, a later member with the same key
// replacing the earlier one. Objects of one depth reuse the same member
// buffers, so a long array of small objects costs no allocation per object.
class CanonicalStream {
public:
    // `skipped_key`: the member of the outermost object that is left out.
    explicit CanonicalStream(std::optional<std::string> skipped_key = std::nullopt)
        : skipped_key_(std::move(skipped_key)) {}

    void start_object();
    void start_array();
    // The next member of the innermost object.
    void key(std::string_view key);
    void end_object();
    void end_array();

    // Null, a boolean or a number; false for a number JSON cannot spell.
    bool scalar(const nlohmann::ordered_json& value);
    void string(std::string_view text);
    // Canonical texts of one or more values, separated by commas, for the
    // innermost container, an array.
    void values(std::string_view canonical);

    // Room for `bytes` in the text the next value is written to, so that a
    // large array grows without copies.
    void reserve_value(std::size_t bytes);

    // Starts over with the next value, written into `buffer` (emptied): a
    // stream reused for many small values keeps its buffers.
    void restart(std::string buffer);

    // The whole text, once the outermost value is complete.
    std::string take() { return std::move(out_); }

private:
    struct Member {
        std::string key;
        std::string text;
    };
    struct Frame {
        bool object;
        std::string* sink; // where the container's own text goes
        std::size_t members = 0;
        bool empty = true;
    };

    // The text the next value goes to, after its separator.
    std::string& value_sink();
    void open(bool object);
    // The members an object keeps, in key order: of equal keys the last,
    // and at the outermost level not the skipped one.
    void select_members(std::size_t depth, std::size_t count);
    void write_members(std::string& sink, std::vector<Member>& members);

    std::optional<std::string> skipped_key_;
    std::string out_;
    std::vector<Frame> frames_;
    // The members of the open object at each depth (index = depth - 1).
    std::vector<std::vector<Member>> members_;
    std::vector<std::size_t> selected_;
};

} // namespace varnis
