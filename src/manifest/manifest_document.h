#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error_message.h"
#include "manifest/game_manifest.h"
#include "manifest/parted_reading.h"

namespace varnis {

// A manifest document read in one pass: its record and the bytes its
// signature covers.
struct ManifestDocument {
    GameManifest manifest;
    // canonical_manifest_bytes of the whole document.
    std::string canonical;

    bool operator==(const ManifestDocument&) const = default;
};

// Whether a reader runs files_can_settle on the record. It needs only the
// record, so a caller that holds the canonical bytes meanwhile (to verify
// them) may run it once they are gone: the check's tables and those bytes,
// each sized by the document, then never take room at the same time.
enum class SettleCheck : bool { Included, ByCaller };

// Reads a manifest text in one pass over it, without building the document:
// the record by the readers' rules (manifest_json.h), the canonical bytes as
// canonical_manifest_bytes writes them. It accepts exactly the texts that
// parse_json_strict (later duplicate keys winning, at most 127 levels),
// read_game_manifest and canonical_manifest_bytes all accept, and gives the
// same record and bytes; a top-level array therefore fails. Every failure is
// kManifestRejectedMessage. A large text's file list is read in parts on
// helper threads as `reading` says (FileListSplit), with the same outcome.
Result<ManifestDocument> read_manifest_document(std::string_view text,
                                                SettleCheck settle = SettleCheck::Included,
                                                const PartedReading& reading = {});

// The same for the text in the file at `path`, read a part at a time as it
// is parsed, so a large manifest is never whole in memory.
Result<ManifestDocument> read_manifest_document_file(const std::filesystem::path& path,
                                                     SettleCheck settle = SettleCheck::Included,
                                                     const PartedReading& reading = {});

} // namespace varnis
