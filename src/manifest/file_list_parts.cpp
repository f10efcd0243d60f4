/*
 * Reads a large manifest in two layers. Helper threads parse parts of the file list, each wrapped
 * in brackets so it reads as an array. Meanwhile this thread parses the text with the list
 * emptied, and where the list belongs it adds each part's canonical text and file entries, in part
 * order. Part buffers come back through a pool guarded by a mutex to be filled again. Two relaxed
 * counters record how many texts were cut and how many were answered.
 */
#include "manifest/file_list_parts.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ordered_work.h"
#include "manifest/manifest_document_reader.h"

namespace varnis {

namespace {

std::atomic<std::uint64_t> documents_cut{0};
std::atomic<std::uint64_t> documents_answered{0};

// What a thread keeps from one part to the next.
struct PartScratch {
    std::string text;
    std::optional<ManifestDocumentReader> reader;
};

// The buffers of parts already taken, for the next parts to fill.
class SpareParts {
public:
    FileListPart take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return {};
        }
        FileListPart part = std::move(spare_.back());
        spare_.pop_back();
        return part;
    }
    void give(FileListPart part) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(part));
    }

private:
    std::mutex mutex_;
    std::vector<FileListPart> spare_;
};

FileListPart read_list_part(const ReadDocumentBytes& read, ByteRange range, PartScratch& scratch,
                            SpareParts& spare) {
    std::string& text = scratch.text;
    // Two extra bytes hold the brackets: a 50-byte range becomes 52 bytes, with the list text read
    // into bytes 1 to 50.
    text.assign(range.end - range.begin + 2, '\0');
    text.front() = '[';
    text.back() = ']';
    if (!read(range.begin, range.end - range.begin, text.data() + 1)) {
        return {};
    }
    // Each thread makes its reader once and restarts it for every part, keeping its buffers.
    if (!scratch.reader) {
        scratch.reader.emplace(text.size(), Outermost::FileListPart);
    }
    ManifestDocumentReader& reader = *scratch.reader;
    reader.start_part(text.size(), spare.take());
    if (!reader.parse(text)) {
        return {};
    }
    return reader.take_part();
}

} // namespace

PartedReadingCounts parted_reading_counts() {
    return {.cut = documents_cut.load(), .answered = documents_answered.load()};
}

std::optional<Result<ManifestDocument>> read_file_list_in_parts(std::size_t text_size,
                                                                SettleCheck settle,
                                                                const ReadDocumentBytes& read,
                                                                const PartedReading& reading) {
    if (text_size < reading.least_document_bytes) {
        return std::nullopt;
    }
    const std::size_t helpers = reading.helpers.value_or(spare_processors());
    if (helpers == 0) {
        return std::nullopt;
    }
    const auto split = split_file_list(text_size, read, reading.part_bytes);
    if (!split) {
        return std::nullopt;
    }
    const std::size_t head = split->open + 1;
    // Example: with a 1000-byte text, open at 10 and close at 900, outer holds bytes 0 to 10 and
    // 900 to 999, 111 bytes in all, so the list reads as empty brackets.
    std::string outer(head + (text_size - split->close), '\0');
    if (!read(0, head, outer.data()) ||
        !read(split->close, text_size - split->close, outer.data() + head)) {
        return std::nullopt;
    }
    // Counted once the text is cut, whether or not it is answered.
    documents_cut.fetch_add(1, std::memory_order_relaxed);
    SpareParts spare;
    OrderedWork<FileListPart, PartScratch> parts(
        split->parts.size(), helpers, 2 * helpers, [&](std::size_t i, PartScratch& scratch) {
            return read_list_part(read, split->parts[i], scratch, spare);
        });
    ManifestDocumentReader reader(text_size);
    reader.fill_file_list([&](CanonicalStream& canonical, std::vector<ManifestFileEntry>& files,
                              bool& broken) {
        for (std::size_t i = 0; i < split->parts.size(); ++i) {
            FileListPart part = parts.take_next();
            if (!part.read) {
                return false;
            }
            // Drops the part's own brackets, leaving values separated by commas for the stream's
            // innermost array.
            canonical.values(std::string_view(part.canonical).substr(1, part.canonical.size() - 2));
            part.append_to(files);
            broken = broken || part.broken;
            // Once its text and entries are copied out, the part goes back to the pool for a
            // helper to fill again.
            spare.give(std::move(part));
        }
        return true;
    });
    // Both the outer parse and the filling must succeed. If either fails, the text goes to the
    // one-pass reader.
    if (!reader.parse(outer) || !reader.filled()) {
        return std::nullopt;
    }
    auto document = reader.take_document(settle);
    if (!document) {
        return std::nullopt;
    }
    documents_answered.fetch_add(1, std::memory_order_relaxed);
    return document;
}

} // namespace varnis
