#include "core/atomic_file.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/pending_file.h"
#include "core/posix_io.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// The writer's process id when `name` is one of its temporary files.
std::optional<pid_t> temporary_file_writer(std::string_view name) {
    const auto mark = name.rfind(kTemporaryMark);
    if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(mark + kTemporaryMark.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string_view::npos ||
        rest.find('-', dash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (parsed.ec != std::errc{} || parsed.ptr != rest.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool process_alive(pid_t pid) {
    return sys::kill(pid, 0) != std::errc::no_such_process;
}

} // namespace

void remove_stale_temporary_files(const fs::path& directory, StaleTemporaryScan scan) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // The listing's own type where the file system gives one: a game of
        // 150,000 files is swept at every start, and a look at each file
        // would be the start's largest cost. Only names of temporary files
        // are looked at.
        std::error_code type_ec;
        const bool link = it->is_symlink(type_ec);
        if (type_ec) {
            continue;
        }
        if (!link && scan.recursive && it->is_directory(type_ec)) {
            remove_stale_temporary_files(it->path(), scan);
            continue;
        }
        const auto writer = temporary_file_writer(it->path().filename().native());
        if (!writer || *writer == ::getpid() || process_alive(*writer)) {
            continue;
        }
        if (it->symlink_status(type_ec).type() == fs::file_type::regular && !type_ec) {
            std::error_code remove_ec;
            fs::remove(it->path(), remove_ec);
        }
    }
}

std::string temporary_file_name(std::string_view name) {
    // Random, not counted: in a folder others may write to, a name they
    // can guess is one they can take first.
    std::uint64_t tag = 0;
    ::arc4random_buf(&tag, sizeof tag);
    return fmt::format(".{}{}{}-{}", name, kTemporaryMark, ::getpid(), tag);
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes,
                                      FileAccess access) {
    bool handed = false;
    return write_file_atomically(
        path,
        [&]() -> std::string_view {
            if (handed) {
                return {};
            }
            handed = true;
            // Empty bytes end the parts at once: an empty file.
            return bytes;
        },
        access);
}

std::error_code write_text_atomically(const fs::path& path, const TextPieces& append) {
    constexpr std::size_t kPartBytes = 64 * 1024;
    std::string part;
    bool more = true;
    return write_file_atomically(path, [&]() -> std::string_view {
        part.clear();
        while (more && part.size() < kPartBytes) {
            more = append(part);
        }
        return part;
    });
}

std::error_code write_file_atomically(const fs::path& path, const FileParts& next_part,
                                      FileAccess access) {
    PendingFile file(path, access);
    for (std::string_view part = next_part(); !part.empty() && !file.error(); part = next_part()) {
        (void)file.write(part);
    }
    return file.commit();
}

} // namespace varnis
