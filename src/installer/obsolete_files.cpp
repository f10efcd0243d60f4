#include "installer/obsolete_files.h"

#include <string_view>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/path_components.h"
#include "core/utf8.h"
#include "installer/file_digest.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

bool is_spared_name(std::string_view name) {
    return name == ".DS_Store" || name == "last_launch.json" || name == "installed_version.json" ||
           name.starts_with("._") || name.ends_with(".part");
}

std::string relative_text(const fs::path& relative) {
    std::string text;
    for (const auto& component : relative) {
        if (!text.empty()) {
            text += '/';
        }
        text += to_utf8_lossy(component.native());
    }
    return text;
}

} // namespace

void collect_regular_files_recursive(const fs::path& directory, std::vector<fs::path>& files) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        const auto type = it->symlink_status(type_ec).type();
        if (type_ec) {
            continue;
        }
        if (type == fs::file_type::regular) {
            files.push_back(it->path());
        } else if (type == fs::file_type::directory) {
            collect_regular_files_recursive(it->path(), files);
        }
    }
}

std::vector<std::string> prune_obsolete_manifest_files(const fs::path& install_dir,
                                                       const GameManifest& manifest) {
    std::vector<std::string> removed;
    std::error_code ec;
    if (manifest.files.empty() || !fs::is_directory(install_dir, ec)) {
        return removed;
    }
    std::unordered_set<std::string> listed;
    for (const auto& entry : manifest.files) {
        listed.insert(entry.path);
    }
    std::vector<fs::path> files;
    collect_regular_files_recursive(install_dir, files);
    for (const auto& file : files) {
        const auto relative = strip_path_prefix(file, install_dir);
        if (!relative) {
            continue;
        }
        if (is_spared_name(file.filename().native())) {
            continue;
        }
        const std::string text = relative_text(*relative);
        if (listed.contains(text)) {
            continue;
        }
        std::error_code remove_ec;
        if (!fs::remove(file, remove_ec) || remove_ec) {
            continue;
        }
        forget_file_digest(file);
        log_info(
            fmt::format("Removed obsolete file not in manifest v{}: {}", manifest.version, text));
        removed.push_back(text);
    }
    return removed;
}

} // namespace varnis
