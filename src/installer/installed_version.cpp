#include "installer/installed_version.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/strict_json.h"
#include "core/utf8.h"

namespace varnis {

namespace fs = std::filesystem;

void write_installed_version(const fs::path& install_dir, std::string_view version) {
    nlohmann::ordered_json marker = {{"version", std::string(version)}};
    const auto text = marker.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)write_file_atomically(install_dir / kInstalledVersionFileName, text);
}

std::optional<InstalledVersionMarker> read_installed_version(const fs::path& install_dir) {
    std::ifstream in(install_dir / kInstalledVersionFileName, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    const auto json = parse_json_strict(text, {.duplicates = DuplicateKeys::LastWins});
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
