/*
 * Writes and reads the version marker. The writer dumps a one-key ordered JSON object with
 * two-space indent, replacing invalid UTF-8, and the reader accepts only valid UTF-8 text holding
 * an object with a string "version".
 */
#include "installer/installed_version.h"

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/strict_json.h"
#include "core/utf8.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

void write_installed_version(const fs::path& install_dir, std::string_view version) {
    nlohmann::ordered_json marker = {{"version", std::string(version)}};
    const auto text = marker.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Ignored by contract: the marker only labels the installed files.
    (void)write_file_atomically(install_dir / kInstalledVersionFileName, text);
}

std::optional<InstalledVersionMarker> read_installed_version(const fs::path& install_dir) {
    // Anything unreadable, a folder of that name included, is no marker.
    const auto text = read_whole_file(install_dir / kInstalledVersionFileName);
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    // Duplicate keys are accepted and the last one is kept, so a marker that names version twice
    // reports the later value.
    const auto json = parse_json_strict(*text, {.duplicates = DuplicateKeys::LastWins});
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto version = json->find("version");
    if (version == json->end() || !version->is_string()) {
        return std::nullopt;
    }
    return InstalledVersionMarker{version->get<std::string>()};
}

} // namespace varnis
