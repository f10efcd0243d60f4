#pragma once

#include <filesystem>
#include <vector>

namespace varnis {

// The components of `path` with doubled and trailing separators and inner "."
// components dropped, so "a//b/" and "a/./b" both give {"a", "b"}; a leading
// "." stays. Nothing is resolved against the file system.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& path);

// True when both paths have the same components in the sense above.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace varnis
