#include "platform/program_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/posix_io.h"
#include "core/unique_fd.h"

namespace varnis::platform {

namespace fs = std::filesystem;

namespace {

// A folder is entered without the right to list it where the system allows.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

bool owned_by_root_or_us(const struct stat& info) {
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

bool others_may_write(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool out_of_others_reach(const struct stat& folder, bool innermost) {
    return S_ISDIR(folder.st_mode) && owned_by_root_or_us(folder) &&
           (!others_may_write(folder) || (!innermost && (folder.st_mode & S_ISVTX) != 0));
}

// Opens `folder` (absolute, no links) from the root down, one folder at a
// time, each checked as it is entered: a link met on the way fails, so the
// checks are those of the folders the path leads through. Since none of
// them can be changed by another user, the path still leads there when a
// program in it starts.
std::optional<UniqueFd> open_checked_folder(const fs::path& folder) {
    const fs::path below_root = folder.relative_path();
    auto names = below_root.begin();
    auto at = sys::open("/", kFolderFlags);
    while (at) {
        while (names != below_root.end() && names->empty()) {
            ++names;
        }
        const bool innermost = names == below_root.end();
        const auto info = sys::fstat(at->get());
        if (!info || !out_of_others_reach(*info, innermost)) {
            return std::nullopt;
        }
        if (innermost) {
            return std::move(*at);
        }
        at = sys::open_at(at->get(), names->c_str(), kFolderFlags);
        ++names;
    }
    return std::nullopt;
}

// `folder` (absolute) and every folder above it are out of other users'
// reach.
bool only_ours_to_change(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    return !ec && open_checked_folder(real).has_value();
}

// The program `name` of `folder`, followed to its file, when that file is
// one the launcher's user may run and no other user can change.
std::optional<FoundProgram> executable_in(const fs::path& folder, std::string_view name) {
    FoundProgram found{.path = folder / name, .file = {}};
    std::error_code ec;
    found.file = fs::canonical(found.path, ec);
    if (ec || !found.file.has_filename()) {
        return std::nullopt;
    }
    const auto parent = open_checked_folder(found.file.parent_path());
    if (!parent) {
        return std::nullopt;
    }
    const fs::path file_name = found.file.filename();
    const auto info = sys::fstat_at(parent->get(), file_name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!info || !S_ISREG(info->st_mode) || !owned_by_root_or_us(*info) ||
        others_may_write(*info) || sys::access_at(parent->get(), file_name.c_str(), X_OK)) {
        return std::nullopt;
    }
    return found;
}

template <typename Visit>
std::optional<FoundProgram> each_folder(std::string_view list, Visit visit) {
    while (true) {
        const auto colon = list.find(':');
        if (auto found = visit(list.substr(0, colon))) {
            return found;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        list.remove_prefix(colon + 1);
    }
}

std::string standard_folders() {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) {
        return "/bin:/usr/bin";
    }
    std::string folders(size, '\0');
    ::confstr(_CS_PATH, folders.data(), size);
    folders.resize(size - 1);
    return folders;
}

} // namespace

std::optional<std::string> search_path() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    std::string kept;
    (void)each_folder(path, [&](std::string_view entry) -> std::optional<FoundProgram> {
        const fs::path folder(entry);
        if (folder.is_absolute() && only_ours_to_change(folder)) {
            kept += kept.empty() ? "" : ":";
            kept += entry;
        }
        return std::nullopt;
    });
    return kept;
}

std::optional<FoundProgram> find_program(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return each_folder(standard_folders(), [&](std::string_view entry) {
            return executable_in(fs::path(entry), name);
        });
    }
    return each_folder(path, [&](std::string_view entry) -> std::optional<FoundProgram> {
        const fs::path folder(entry);
        if (!folder.is_absolute() || !only_ours_to_change(folder)) {
            return std::nullopt;
        }
        return executable_in(folder, name);
    });
}

} // namespace varnis::platform
