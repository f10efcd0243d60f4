#include "settings/game_relocation.h"

#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/path_components.h"
#include "core/quoted_path.h"
#include "core/saturating.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kFixedGameFiles = {
    "VarnisOfTheKrulen.pck", "VarnisOfTheKrulen.app", "VarnisOfTheKrulen.exe",
    "VarnisOfTheKrulen.x86_64"};
constexpr std::array<std::string_view, 2> kMarkerFiles = {"installed_version.json",
                                                          "last_launch.json"};

// The size of a regular file that was there and was removed (or could not
// be: the size still counts); 0 for anything else.
std::uint64_t remove_if_regular(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return 0;
    }
    std::uint64_t size = fs::file_size(path, ec);
    if (ec) {
        size = 0;
    }
    fs::remove(path, ec);
    return size;
}

} // namespace

Result<std::uint64_t> move_file_safe(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) {
        return 0;
    }
    std::uint64_t size = fs::file_size(from, ec);
    if (ec) {
        size = 0;
    }
    if (to.has_parent_path()) {
        fs::create_directories(to.parent_path(), ec);
        if (ec) {
            return fail("Не удалось создать папку {}: {}", quoted_path(to.parent_path()),
                        os_error_text(ec));
        }
    }
    fs::rename(from, to, ec);
    if (!ec) {
        return size;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return fail("Не удалось скопировать {} -> {}: {}", quoted_path(from), quoted_path(to),
                    os_error_text(ec));
    }
    fs::remove(from, ec);
    return size;
}

Result<std::uint64_t> relocate_game_files(const fs::path& old_dir, const fs::path& new_dir,
                                          const std::optional<GameManifest>& manifest) {
    if (same_path_components(old_dir, new_dir)) {
        return 0;
    }
    std::error_code ec;
    fs::create_directories(new_dir, ec);
    if (ec) {
        return fail("Не удалось создать новую папку {}: {}", quoted_path(new_dir),
                    os_error_text(ec));
    }
    std::uint64_t moved = 0;
    const auto move = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        auto size = move_file_safe(from, to);
        if (!size) {
            return std::unexpected(size.error());
        }
        moved = saturating_add(moved, *size);
        return {};
    };
    if (manifest) {
        for (const auto& entry : manifest->files) {
            const std::string partial = entry.path + ".part";
            if (auto result = move(old_dir / entry.path, new_dir / entry.path); !result) {
                return std::unexpected(result.error());
            }
            if (auto result = move(old_dir / partial, new_dir / partial); !result) {
                return std::unexpected(result.error());
            }
        }
    } else if (fs::is_directory(old_dir, ec)) {
        fs::directory_iterator it(old_dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (!it->is_regular_file(entry_ec) || entry_ec) {
                continue;
            }
            const fs::path name = it->path().filename();
            if (auto result = move(it->path(), new_dir / name); !result) {
                return std::unexpected(result.error());
            }
        }
    }
    for (const auto name : kMarkerFiles) {
        (void)move_file_safe(old_dir / name, new_dir / name);
    }
    log_info(fmt::format("Relocated game directory {} -> {} ({} bytes moved)", quoted_path(old_dir),
                         quoted_path(new_dir), moved));
    return moved;
}

std::uint64_t uninstall_game_files(const fs::path& install_dir,
                                   const std::optional<GameManifest>& manifest) {
    std::error_code ec;
    if (!fs::exists(install_dir, ec)) {
        return 0;
    }
    std::uint64_t removed = 0;
    if (manifest) {
        for (const auto& entry : manifest->files) {
            removed = saturating_add(removed, remove_if_regular(install_dir / entry.path));
            removed =
                saturating_add(removed, remove_if_regular(install_dir / (entry.path + ".part")));
        }
    }
    for (const auto name : kFixedGameFiles) {
        removed = saturating_add(removed, remove_if_regular(install_dir / name));
    }
    for (const auto name : kMarkerFiles) {
        removed = saturating_add(removed, remove_if_regular(install_dir / name));
    }
    log_info(fmt::format("Uninstalled game from {} ({} bytes removed)", quoted_path(install_dir),
                         removed));
    return removed;
}

} // namespace varnis
