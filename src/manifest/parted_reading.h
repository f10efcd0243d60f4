#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace varnis {

// When a manifest's file list is cut in parts read on helper threads while
// the rest of the document is read around the emptied list.
struct PartedReading {
    // A shorter document is read in one pass: the gain would be small.
    std::size_t least_document_bytes = 1024 * 1024;
    // Small parts keep what waits to be taken small: a few helpers' worth of
    // parts is all that is held beside the record.
    std::size_t part_bytes = 16 * 1024;
    // The helper threads; by default the spare processors (none on a single
    // processor). None: one pass.
    std::optional<std::size_t> helpers = std::nullopt;

    static PartedReading one_pass() {
        return {.least_document_bytes = std::numeric_limits<std::size_t>::max()};
    }
};

// Since the process started: the documents whose file list was cut and
// given to helpers, and those of them the parts answered (a refusal is
// always the one pass's answer, so it is counted only as cut).
struct PartedReadingCounts {
    std::uint64_t cut = 0;
    std::uint64_t answered = 0;
};

PartedReadingCounts parted_reading_counts();

} // namespace varnis
