#include "installer/folder_presence.h"

#include <sys/stat.h>

#include "core/posix_io.h"

namespace varnis {

namespace {

// The folder of a manifest path ("" for one at the top).
std::string_view folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool is_within(std::string_view folder, std::string_view outer) {
    return folder.starts_with(outer) &&
           (folder.size() == outer.size() || folder[outer.size()] == '/');
}

} // namespace

bool FolderPresence::folder_missing(std::string_view path) const {
    return !missing_.empty() && is_within(folder_of(path), missing_);
}

void FolderPresence::found_nothing_at(std::string_view path) {
    std::string_view folder = folder_of(path);
    if (folder.empty() || folder == present_) {
        return;
    }
    const auto is_there = [this](std::string_view relative) {
        return sys::stat((install_dir_ / relative).c_str()).has_value();
    };
    if (is_there(folder)) {
        present_ = folder;
        return;
    }
    // Whatever cannot be looked at in a folder that cannot be looked at is
    // not there either.
    for (std::string_view outer = folder_of(folder); !outer.empty() && !is_there(outer);
         outer = folder_of(outer)) {
        folder = outer;
    }
    missing_ = folder;
}

} // namespace varnis
