#include "core/path_components.h"

#include <algorithm>

namespace varnis {

namespace fs = std::filesystem;

std::vector<fs::path> path_components(const fs::path& path) {
    std::vector<fs::path> components;
    for (const auto& element : path) {
        if (element.empty()) {
            continue;
        }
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

std::optional<fs::path> strip_path_prefix(const fs::path& path, const fs::path& base) {
    const auto whole = path_components(path);
    const auto prefix = path_components(base);
    if (prefix.size() > whole.size() || !std::equal(prefix.begin(), prefix.end(), whole.begin())) {
        return std::nullopt;
    }
    fs::path rest;
    for (auto it = whole.begin() + static_cast<std::ptrdiff_t>(prefix.size()); it != whole.end();
         ++it) {
        rest /= *it;
    }
    return rest;
}

} // namespace varnis
