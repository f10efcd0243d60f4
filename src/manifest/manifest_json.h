#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error_message.h"
#include "manifest/game_manifest.h"

namespace varnis {

// Readers: a record is a JSON object keyed by field name (other keys are
// ignored) or a JSON array of its values in field order. `size` takes only a
// plain non-negative integer that fits 64 bits. Every path the installer will
// join to its install directory (file paths, launch targets) must be a plain
// relative path: not empty, no NUL, no empty, "." or ".." component, so
// nothing a manifest names lies outside that directory. The files must be
// able to settle side by side: no path component over 250 bytes (its
// ".part" name must fit 255), no path twice, no entry "a" beside "a/b", none of
// the launcher's own names (launcher_owned_files.h) at the top, no name ending
// in ".part". Every failure is
// kManifestRejectedMessage.
Result<LaunchTargets> read_launch_targets(const nlohmann::ordered_json& value);
Result<ManifestFileEntry> read_manifest_file_entry(const nlohmann::ordered_json& value);
Result<GameManifest> read_game_manifest(const nlohmann::ordered_json& value);

// "a/b/c" with every component a real name.
bool is_plain_relative_path(std::string_view path);

// Objects with the keys in field order; a missing signature is null.
nlohmann::ordered_json to_json(const LaunchTargets& launch);
nlohmann::ordered_json to_json(const ManifestFileEntry& entry);
nlohmann::ordered_json to_json(const GameManifest& manifest);

} // namespace varnis
