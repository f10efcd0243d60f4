#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnis {

// What one worker looking at a game's files one after another has learnt of
// their folders. A manifest lists its files folder by folder, and a game not
// installed yet has none of its folders: once a folder is known not to be
// there, nothing in it is looked for one by one.
class FolderPresence {
public:
    explicit FolderPresence(const std::filesystem::path& install_dir) : install_dir_(install_dir) {}

    // True when the folder of the manifest path `path` is known not to be
    // there, so that neither the file nor its partial file can be.
    bool folder_missing(std::string_view path) const;

    // After a look found neither the file at `path` nor its partial file:
    // learns whether its folder is there, and if not, the outermost of its
    // folders that is not (a metadata read or a few, once a folder).
    void found_nothing_at(std::string_view path);

private:
    const std::filesystem::path& install_dir_;
    std::string missing_;
    std::string present_;
};

} // namespace varnis
