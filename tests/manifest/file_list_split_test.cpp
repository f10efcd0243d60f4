/*
 * Tests split_file_list, which finds a manifest's "files" array through a byte-reading callback
 * and cuts the text between its brackets into byte ranges that each begin and end on entry
 * boundaries. One helper wraps a string as that callback, and another builds lists of small
 * objects, one per line. The tests check where the brackets and commas fall in layouts with and
 * without white space. They also check the exact cut of a tiny list, the documents for which no
 * cut is returned, and that a reader that fails yields no cut.
 */
#include "manifest/file_list_split.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace varnis {
namespace {

// The callback copies `size` bytes at `offset` out of `text` and refuses any range past the end.
// It compares size against the bytes left rather than adding offset and size, so a huge offset
// cannot wrap around. For example, on a 12-byte text, offset 10 with size 5 leaves 2 bytes and
// fails. The lambda holds `text` by reference, so it must not outlive the string.
ReadDocumentBytes reader_of(const std::string& text) {
    return [&text](std::uint64_t offset, std::size_t size, char* out) {
        if (offset > text.size() || size > text.size() - offset) {
            return false;
        }
        text.copy(out, size, offset);
        return true;
    };
}

// Passes the text's own length, so the reader is asked only for bytes inside it; part_bytes is the
// target length of a part.
std::optional<FileListSplit> split(const std::string& text, std::size_t part_bytes) {
    return split_file_list(text.size(), reader_of(text), part_bytes);
}

// Builds `count` objects, each on its own line, with a comma ahead of every one after the first.
// Count 2 gives "\n    {"path": "f0", "size": 0},\n    {"path": "f1", "size": 1}". The doubled
// braces are fmt's escape for literal ones.
std::string pretty_list(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        list += fmt::format("{}\n    {{\"path\": \"f{}\", \"size\": {}}}", i == 0 ? "" : ",", i, i);
    }
    return list;
}

// Drops white space at both ends. A text that is empty or all white space gives an empty view,
// because find_first_not_of then returns npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \n\r\t");
    const auto last = text.find_last_not_of(" \n\r\t");
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, last - first + 1);
}

// The parts cover the list between its brackets exactly, one comma between
// each and the next, each from the start of an entry to the end of one.
TEST(FileListSplit, CutsTheListBetweenEntries) {
    // The three layouts are: members around the list with newlines, no white space at all, and
    // white space before the object and around the colon.
    for (const std::string& text :
         {fmt::format(
              "{{\"game\": \"g\", \"launch\": [\"w\", \"m\", \"l\"],\n  \"files\": [{}\n  ],\n"
              "  \"signature\": \"s\"\n}}\n",
              pretty_list(200)),
          fmt::format(R"({{"files":[{}]}})", pretty_list(200)),
          fmt::format(" \n{{ \"files\" : \t[{}]}}", pretty_list(50))}) {
        const auto cut = split(text, 256);
        ASSERT_TRUE(cut.has_value()) << text;
        EXPECT_EQ(text[cut->open], '[');
        EXPECT_EQ(text[cut->close], ']');
        ASSERT_GE(cut->parts.size(), 2u);
        EXPECT_EQ(cut->parts.front().begin, cut->open + 1);
        EXPECT_EQ(cut->parts.back().end, cut->close);
        for (std::size_t i = 0; i < cut->parts.size(); ++i) {
            const ByteRange part = cut->parts[i];
            const auto body =
                trimmed(std::string_view(text).substr(part.begin, part.end - part.begin));
            EXPECT_TRUE(body.starts_with('{') && body.ends_with('}')) << body;
            // Parts may run past the 256-byte target, but the test holds each one to at most twice
            // that.
            EXPECT_LE(part.end - part.begin, 256u * 2) << i;
            if (i + 1 < cut->parts.size()) {
                // The byte after each part but the last is the comma that separates it from the
                // next, and the next part starts one byte past it, so nothing between the brackets
                // is skipped or covered twice.
                EXPECT_EQ(text[part.end], ',');
                EXPECT_EQ(cut->parts[i + 1].begin, part.end + 1);
            }
        }
    }
}

// Offsets in this text: "[" is at 9, the four 7-byte entries start at 10, 18, 26 and 34, commas
// sit at 17, 25 and 33, and "]" is at 41. With an 8-byte target, the expected cut is two parts of
// two entries each: 10 up to the comma at 25, then 26 up to the bracket.
TEST(FileListSplit, KeepsTheLastEntriesTogether) {
    const std::string text = R"({"files":[{"a":1},{"b":2},{"c":3},{"d":4}]})";
    const auto cut = split(text, 8);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->open, 9u);
    EXPECT_EQ(cut->close, 41u);
    EXPECT_EQ(cut->parts, (std::vector<ByteRange>{{10, 25}, {26, 41}}));
}

// What is not cut: a text that does not look like a manifest with a list of
// objects, or a key written with escapes ahead of the list (it might spell
// "files").
TEST(FileListSplit, LeavesWholeWhatItCannotPlace) {
    const std::string list = pretty_list(100);
    // "too short" stays whole at a 256-byte target. "list of arrays" is padded with 4000 spaces,
    // so its length alone is not what stops the cut.
    const std::pair<const char*, std::string> cases[] = {
        {"top-level array", fmt::format(R"([{{"files": [{}]}}])", list)},
        {"no list", fmt::format(R"({{"entries": [{}]}})", list)},
        {"list not an array", fmt::format(R"({{"files": {{"a": [{}]}}}})", list)},
        {"list of arrays", R"({"files": [)" + std::string(4000, ' ') + R"(["a", 1], ["b", 2]]})"},
        {"files only a value", fmt::format(R"({{"name": "files", "x": [{}]}})", list)},
        {"files only deeper", fmt::format(R"({{"meta": {{"files": [{}]}}}})", list)},
        {"escaped key first", fmt::format(R"({{"fil\u0065s": [], "files": [{}]}})", list)},
        {"escaped text first", fmt::format(R"({{"game": "\"g\"", "files": [{}]}})", list)},
        {"object closed first", fmt::format(R"({{}} {{"files": [{}]}})", list)},
        {"no closing bracket", fmt::format(R"({{"files": [{}}})", list)},
        {"too short", R"({"files": [{"a": 1}, {"b": 2}]})"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(split(text, 256), std::nullopt) << name;
    }
}

TEST(FileListSplit, FailsWithItsReads) {
    const std::string text = fmt::format(R"({{"files": [{}]}})", pretty_list(100));
    // A reader that refuses every read, so no byte of the document can be seen.
    const ReadDocumentBytes failing = [](std::uint64_t, std::size_t, char*) { return false; };
    EXPECT_EQ(split_file_list(text.size(), failing, 256), std::nullopt);
}

} // namespace
} // namespace varnis
