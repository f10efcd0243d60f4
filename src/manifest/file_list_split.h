#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace varnis {

// Reads `size` bytes of a document from `offset` into `out`; false when they
// cannot all be read.
using ReadDocumentBytes = std::function<bool(std::uint64_t offset, std::size_t size, char* out)>;

// Bytes [begin, end) of a document.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const ByteRange&) const = default;
};

// A manifest text cut around its file list, so that the list's parts can be
// read at the same time: the text with the list emptied (`open` the list's
// "[", `close` its "]") and the list's values in `parts`, each one or more
// whole values and separated from the next by exactly one comma.
//
// Only a guess: the cut points are found by what a pretty or compact
// manifest looks like, not by reading the text as JSON. Read with the JSON
// library, the emptied text and every part each one valid (a part as the
// contents of an array) prove the cut, since JSON reads one way only; any of
// them failing proves nothing, and the whole text is then read in one pass.
struct FileListSplit {
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<ByteRange> parts;
};

// The split of the `text_size` bytes that `read` gives, with parts of about
// `part_bytes`; nullopt when the text does not look like a manifest whose
// first top-level "files" member is an array of objects, or the list is too
// short to be worth cutting.
std::optional<FileListSplit> split_file_list(std::size_t text_size, const ReadDocumentBytes& read,
                                             std::size_t part_bytes);

} // namespace varnis
