#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/pending_file.h"

namespace varnis {

// A document to check: the file that holds it, or its text in memory.
using DocumentBody = std::variant<std::filesystem::path, std::string_view>;

// Where a large fetched document is kept as it arrives: in a file beside its
// cache file, so that one which passes its check only has to be renamed into
// place; failing that, in a file of the system's temporary folder; failing
// that too, and from the moment a disk refuses more, in memory. A full or
// read-only disk so costs this one document's memory, never the document.
class DocumentSpool {
public:
    // Starts beside `cache_file` when that names one and a file can be made
    // there.
    explicit DocumentSpool(const std::optional<std::filesystem::path>& cache_file);

    // Appends `bytes`; false only when they can be held nowhere: no disk
    // takes them and memory has run out.
    [[nodiscard]] bool write(std::string_view bytes);
    // Empties it, to be written again; false when that failed.
    [[nodiscard]] bool restart();

    // The document as written so far.
    DocumentBody body() const;
    // Everything written so far, read whole.
    std::optional<std::string> read() const;

    // True while the document lies whole in the file beside the cache file.
    bool beside_cache() const { return beside_cache_ && file_; }
    // That file, its flush and its commit (PendingFile); only while
    // `beside_cache()`.
    const std::filesystem::path& file_path() const { return file_->path(); }
    [[nodiscard]] std::error_code flush() { return file_->flush(); }
    [[nodiscard]] std::error_code commit() { return file_->commit(); }

private:
    // Carries what the file holds into memory and lets the file go.
    bool move_to_memory();

    std::optional<PendingFile> file_;
    bool beside_cache_ = false;
    // The bytes the file holds, all written whole.
    std::size_t file_bytes_ = 0;
    std::string memory_;
};

} // namespace varnis
