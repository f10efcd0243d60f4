/*
 * Locates and measures the ".part" file beside a manifest entry; usable_partial_bytes joins the
 * two and caps the length at the entry's size.
 */
#include "installer/partial_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/posix_io.h"
#include "core/unshared_file.h"

namespace varnis {

namespace fs = std::filesystem;

fs::path partial_file_path(const fs::path& install_dir, const ManifestFileEntry& entry) {
    return install_dir / (std::string(entry.path()) + ".part");
}

std::optional<std::uint64_t> partial_file_length(const fs::path& partial, struct stat* seen) {
    const auto info = sys::stat(partial.c_str());
    if (!info) {
        return std::nullopt;
    }
    if (seen != nullptr) {
        *seen = *info;
    }
    // Something that is not an unshared regular file reads as 0 bytes but still as present, unlike
    // nullopt.
    return is_unshared_regular_file(*info) ? static_cast<std::uint64_t>(info->st_size) : 0;
}

std::uint64_t usable_partial_bytes(const fs::path& install_dir, const ManifestFileEntry& entry) {
    return std::min(entry.size(),
                    partial_file_length(partial_file_path(install_dir, entry)).value_or(0));
}

} // namespace varnis
