#include "manifest/file_list_split.h"

#include <algorithm>
#include <string_view>

namespace varnis {

namespace {

// How far from the start the list may open, and from the end it may close:
// the members around it are a few short texts.
constexpr std::size_t kEdgeBytes = 64 * 1024;
// How far past a part's planned end the next entry may start.
constexpr std::size_t kNearBytes = 1024;
constexpr std::size_t kFarBytes = 64 * 1024;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The offset of the "[" that opens the value of the outermost object's first
// "files" member, in a text that starts with `head`. Exact for valid JSON
// as long as every outer key before it is written without escapes (an
// escaped key could spell "files" too, so one ends the search).
std::optional<std::size_t> find_list_open(std::string_view head) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t string_start = 0;
    // Where the outer object is between a "files" key and its value.
    enum class After { Nothing, FilesKey, FilesColon } after = After::Nothing;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                if (depth == 1) {
                    return std::nullopt;
                }
                escaped = true;
            } else if (c == '"') {
                in_string = false;
                if (depth == 1 && after == After::Nothing &&
                    head.substr(string_start, i - string_start) == "files") {
                    after = After::FilesKey;
                }
            }
            continue;
        }
        if (is_space(c)) {
            continue;
        }
        if (depth == 0 && c != '{') {
            return std::nullopt;
        }
        if (after == After::FilesKey) {
            // A value named "files" is not followed by a colon.
            after = c == ':' ? After::FilesColon : After::Nothing;
            if (after == After::FilesColon) {
                continue;
            }
        } else if (after == After::FilesColon) {
            if (c != '[') {
                return std::nullopt;
            }
            return i;
        }
        switch (c) {
        case '"':
            in_string = true;
            string_start = i + 1;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 0) {
                return std::nullopt;
            }
            --depth;
            if (depth == 0) {
                return std::nullopt; // the outer object ended first
            }
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// The start of the first "}" "," "{" (spaces between allowed) in `window`:
// the comma's offset in it and the offset just past the comma.
std::optional<std::pair<std::size_t, std::size_t>> find_entry_gap(std::string_view window) {
    for (std::size_t at = window.find('}'); at != std::string_view::npos;
         at = window.find('}', at + 1)) {
        std::size_t i = at + 1;
        while (i < window.size() && is_space(window[i])) {
            ++i;
        }
        if (i >= window.size() || window[i] != ',') {
            continue;
        }
        const std::size_t comma = i++;
        while (i < window.size() && is_space(window[i])) {
            ++i;
        }
        if (i < window.size() && window[i] == '{') {
            return std::pair{comma, comma + 1};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<FileListSplit> split_file_list(std::size_t text_size, const ReadDocumentBytes& read,
                                             std::size_t part_bytes) {
    if (part_bytes == 0 || text_size < 4 * part_bytes) {
        return std::nullopt;
    }
    std::vector<char> window(std::max(kEdgeBytes, kFarBytes));
    const std::size_t head_size = std::min(kEdgeBytes, text_size);
    if (!read(0, head_size, window.data())) {
        return std::nullopt;
    }
    const auto open = find_list_open(std::string_view(window.data(), head_size));
    if (!open) {
        return std::nullopt;
    }
    const std::size_t tail_start = text_size - std::min(kEdgeBytes, text_size);
    if (!read(tail_start, text_size - tail_start, window.data())) {
        return std::nullopt;
    }
    const std::size_t last = std::string_view(window.data(), text_size - tail_start).rfind(']');
    if (last == std::string_view::npos || tail_start + last <= *open) {
        return std::nullopt;
    }
    FileListSplit split{.open = *open, .close = tail_start + last, .parts = {}};

    std::size_t begin = split.open + 1;
    while (split.close - begin > part_bytes + part_bytes / 2) {
        const std::size_t planned = begin + part_bytes;
        std::optional<std::pair<std::size_t, std::size_t>> gap;
        bool up_to_close = false;
        for (const std::size_t reach : {kNearBytes, kFarBytes}) {
            const std::size_t length = std::min(reach, split.close - planned);
            if (!read(planned, length, window.data())) {
                return std::nullopt;
            }
            gap = find_entry_gap(std::string_view(window.data(), length));
            up_to_close = length < reach;
            if (gap || up_to_close) {
                break;
            }
        }
        if (!gap && up_to_close) {
            break; // the last entries make the last part
        }
        if (!gap) {
            return std::nullopt;
        }
        split.parts.push_back({begin, planned + gap->first});
        begin = planned + gap->second;
    }
    split.parts.push_back({begin, split.close});
    if (split.parts.size() < 2) {
        return std::nullopt;
    }
    return split;
}

} // namespace varnis
