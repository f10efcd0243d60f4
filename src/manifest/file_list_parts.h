#pragma once

#include <cstddef>
#include <optional>

#include "core/error_message.h"
#include "manifest/file_list_split.h"
#include "manifest/manifest_document.h"
#include "manifest/parted_reading.h"

namespace varnis {

// Reads a large manifest of `text_size` bytes, which `read` gives at any
// offset from any thread, with its file list cut in parts (FileListSplit)
// read on helper threads while the rest is read around the emptied list.
// nullopt when `reading` leaves the text to one pass, the text is not cut,
// or any of it fails to read: the one-pass reader then gives the answer, a
// rejection included, so a text that only looks like a manifest costs at
// most a second reading.
std::optional<Result<ManifestDocument>> read_file_list_in_parts(std::size_t text_size,
                                                                SettleCheck settle,
                                                                const ReadDocumentBytes& read,
                                                                const PartedReading& reading);

} // namespace varnis
