/*
 * Splits paths into components lexically and compares them, so two spellings of one path match
 * without touching the file system.
 */
#include "core/path_components.h"

namespace varnis {

namespace fs = std::filesystem;

std::vector<fs::path> path_components(const fs::path& path) {
    std::vector<fs::path> components;
    for (const auto& element : path) {
        if (element.empty()) {
            continue;
        }
        // A leading "." is kept, so "./a" and "a" differ.
        if (element == "." && !components.empty()) {
            continue;
        }
        components.push_back(element);
    }
    return components;
}

bool same_path_components(const fs::path& a, const fs::path& b) {
    return path_components(a) == path_components(b);
}

} // namespace varnis
