#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error_message.h"
#include "manifest/game_manifest.h"

namespace varnis {

// The records are read by read_manifest_document (manifest_document.h).

// "a/b/c" with every component a real name.
bool is_plain_relative_path(std::string_view path);

// Files that can all stand in one folder at once, each with its partial
// file, beside the launcher's own: no name too long for its partial file, no
// path twice, no file where another entry needs a folder (also not its
// partial file), no name of the launcher's at the top, no name a partial
// download takes.
bool files_can_settle(const std::vector<ManifestFileEntry>& files);

// Objects with the keys in field order; a missing signature is null.
nlohmann::ordered_json to_json(const LaunchTargets& launch);
nlohmann::ordered_json to_json(const ManifestFileEntry& entry);
nlohmann::ordered_json to_json(const GameManifest& manifest);

// Appends what to_json(manifest).dump() gives, without building the value: a
// large game's reply is written straight from the record. False when a text
// is not valid UTF-8; what was appended is then not to be used.
bool append_json_text(std::string& out, const GameManifest& manifest);

} // namespace varnis
