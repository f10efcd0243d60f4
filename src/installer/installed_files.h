#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/game_manifest.h"
#include "manifest/launcher_owned_files.h"

namespace varnis {

// "installed_files.json" in the install directory: every manifest path that
// a synchronisation of this launcher took charge of there, so a prune deletes
// the launcher's files and never the user's.

// Paths in order, held as one block of text: a large game's record names
// tens of thousands, and a string each would cost several times their bytes.
class PathList {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }
    void reserve_text(std::size_t bytes) { text_.reserve(bytes); }
    void push_back(std::string_view path) {
        text_ += path;
        ends_.push_back(text_.size());
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// The recorded paths in order; nullopt when there is no readable record. A
// path that is not plain and relative is left out.
std::optional<PathList> read_installed_path_list(const std::filesystem::path& install_dir);
// The same as strings.
std::optional<std::vector<std::string>>
read_installed_files(const std::filesystem::path& install_dir);

// Replaces the record atomically; errors are ignored.
void write_installed_files(const std::filesystem::path& install_dir,
                           const std::vector<std::string>& paths);
// The path at each index below `count`, asked once each, in order.
using PathAt = std::function<std::string_view(std::size_t)>;
void write_installed_files(const std::filesystem::path& install_dir, std::size_t count,
                           const PathAt& path_at);

// Indices of the manifest's entries sorted by path, one for each path: a
// checked manifest names none twice; of an unchecked one's, the first.
std::vector<std::uint32_t> manifest_paths_by_name(const GameManifest& manifest);

// Adds the manifest's paths to the record before the synchronisation writes
// any of them; the file is rewritten only when a path is new.
void record_manifest_files(const std::filesystem::path& install_dir, const GameManifest& manifest);

} // namespace varnis
