#pragma once

#include <filesystem>
#include <string_view>

#include "core/error_message.h"
#include "manifest/ed25519.h"
#include "manifest/game_manifest.h"
#include "manifest/parted_reading.h"

namespace varnis {

// Reads a fetched or cached manifest text and checks its Ed25519 signature
// over the canonical bytes of the whole document with the built-in key.
// Pure: no file, network, shared state or log. Every failure, whatever its
// cause, is kManifestRejectedMessage.
Result<GameManifest> parse_and_verify_manifest(std::string_view text);

// The same with another verifying key, for signers checking their output.
Result<GameManifest> parse_and_verify_manifest(std::string_view text, const Ed25519PublicKey& key);

// The same for the manifest text in the file at `path`, read as it is parsed
// (read_manifest_document_file), a large file list in parts as `reading`
// says. A file that cannot be read is rejected.
Result<GameManifest> parse_and_verify_manifest_file(const std::filesystem::path& path,
                                                    const PartedReading& reading = {});

} // namespace varnis
