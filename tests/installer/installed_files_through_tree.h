#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strict_json.h"
#include "manifest/manifest_json.h"

namespace varnis::test {

// What the installed-files reader must agree with: the strict reader's tree,
// then its "files" list, keeping the strings that are plain relative paths.
inline std::optional<std::vector<std::string>> installed_files_through_tree(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json || !json->is_object() || !json->contains("files") || !(*json)["files"].is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const auto& item : (*json)["files"]) {
        if (item.is_string() && is_plain_relative_path(item.get<std::string>())) {
            paths.push_back(item.get<std::string>());
        }
    }
    return paths;
}

} // namespace varnis::test
