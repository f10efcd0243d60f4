#include "installer/partial_file.h"

#include <algorithm>
#include <system_error>

namespace varnis {

namespace fs = std::filesystem;

fs::path partial_file_path(const fs::path& install_dir, const ManifestFileEntry& entry) {
    return install_dir / (entry.path + ".part");
}

std::optional<std::uint64_t> partial_file_length(const fs::path& partial) {
    std::error_code ec;
    const auto status = fs::status(partial, ec);
    if (ec) {
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        return 0;
    }
    const auto length = fs::file_size(partial, ec);
    return ec ? 0 : length;
}

std::uint64_t usable_partial_bytes(const fs::path& install_dir, const ManifestFileEntry& entry) {
    return std::min(entry.size,
                    partial_file_length(partial_file_path(install_dir, entry)).value_or(0));
}

} // namespace varnis
