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
// the record by the rules below, the canonical bytes as
// canonical_manifest_bytes writes them. It accepts exactly the texts that
// parse_json_strict (later duplicate keys winning, at most 127 levels), a
// reading of the tree by these rules and canonical_manifest_bytes all
// accept, and gives the same record and bytes; a top-level array therefore
// fails. Every failure is kManifestRejectedMessage. A large text's file list
// is read in parts on helper threads as `reading` says (FileListSplit), with
// the same outcome.
//
// The rules: a record is a JSON object keyed by field name (other keys are
// ignored) or a JSON array of its values in field order. `size` takes only a
// plain non-negative integer that fits 64 bits. Every path the installer will
// join to its install directory (file paths, launch targets) must be a plain
// relative path (is_plain_relative_path), so nothing a manifest names lies
// outside that directory. The files must be able to settle side by side
// (files_can_settle): no path component over 250 bytes (its ".part" name must
// fit 255), no path twice, no entry "a" beside "a/b", none of the launcher's
// own names (launcher_owned_files.h) at the top, no name ending in ".part".
Result<ManifestDocument> read_manifest_document(std::string_view text,
                                                SettleCheck settle = SettleCheck::Included,
                                                const PartedReading& reading = {});

// The same for the text in the file at `path`, read a part at a time as it
// is parsed, so a large manifest is never whole in memory.
Result<ManifestDocument> read_manifest_document_file(const std::filesystem::path& path,
                                                     SettleCheck settle = SettleCheck::Included,
                                                     const PartedReading& reading = {});

} // namespace varnis
