#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace varnis::platform {

namespace fs = std::filesystem;

namespace {

bool owned_by_root_or_us(const struct stat& info) {
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

// `folder` (absolute) and every folder above it are out of other users'
// reach.
bool only_ours_to_change(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec) {
        return false;
    }
    bool innermost = true;
    for (fs::path at = real;; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !owned_by_root_or_us(info)) {
            return false;
        }
        const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (others_write && (innermost || (info.st_mode & S_ISVTX) == 0)) {
            return false;
        }
        innermost = false;
        if (at == at.root_path()) {
            return true;
        }
    }
}

std::optional<fs::path> executable_in(const fs::path& folder, std::string_view name) {
    const fs::path candidate = folder / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
    }
    return std::nullopt;
}

template <typename Visit> std::optional<fs::path> each_folder(std::string_view list, Visit visit) {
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

std::optional<fs::path> find_program(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return each_folder(standard_folders(), [&](std::string_view entry) {
            return executable_in(fs::path(entry), name);
        });
    }
    return each_folder(path, [&](std::string_view entry) -> std::optional<fs::path> {
        const fs::path folder(entry);
        if (!folder.is_absolute() || !only_ours_to_change(folder)) {
            return std::nullopt;
        }
        return executable_in(folder, name);
    });
}

} // namespace varnis::platform
