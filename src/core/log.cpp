#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include "core/posix_io.h"
#include "core/unique_fd.h"
#include "core/unshared_file.h"
#include "core/utf8.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogDir = "logs";
constexpr const char* kLogPath = "logs/launcher.log";
constexpr std::string_view kLauncherTokenArg = "--launcher-token=";
constexpr std::string_view kSessionTokenPrefix = "varnis-jwt-";

bool ensure_log_dir() {
    std::error_code ec;
    fs::create_directories(kLogDir, ec);
    return !ec && fs::is_directory(kLogDir, ec);
}

void rotate_if_full() {
    const fs::path log_dir{kLogDir};
    std::error_code ec;
    const auto size = fs::file_size(log_dir / "launcher.log", ec);
    if (ec || size < kLogRotateBytes) {
        return;
    }
    for (int i = 3; i >= 1; --i) {
        fs::rename(log_dir / ("launcher." + std::to_string(i) + ".log"),
                   log_dir / ("launcher." + std::to_string(i + 1) + ".log"), ec);
    }
    fs::rename(log_dir / "launcher.log", log_dir / "launcher.1.log", ec);
}

std::string redact_word(std::string_view word) {
    if (word.starts_with(kLauncherTokenArg)) {
        return "--launcher-token=[REDACTED]";
    }
    if (word.starts_with("password=") || word.starts_with("token=")) {
        return std::string(word.substr(0, word.find('='))) + "=[REDACTED]";
    }
    if (word.find(kSessionTokenPrefix) != std::string_view::npos) {
        return "[REDACTED_JWT]";
    }
    return std::string(word);
}

// The longest prefix of `text` of at most `limit` bytes that does not split a
// UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

} // namespace

std::string redact_sensitive_log(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    bool first = true;
    for (const auto word : split_unicode_whitespace(message)) {
        if (!first) {
            out += ' ';
        }
        first = false;
        out += redact_word(word);
    }
    return out;
}

namespace {

// Non-blocking and not through a final link: a FIFO, device or link planted
// at the name never holds up a thread nor leads a line elsewhere.
UniqueFd open_log_file() {
    return sys::open(kLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW,
                     0666)
        .value_or(UniqueFd());
}

bool is_writable_log(const UniqueFd& fd, struct stat& info) {
    if (!fd) {
        return false;
    }
    const auto status = sys::fstat(fd.get());
    if (!status) {
        return false;
    }
    info = *status;
    return is_unshared_regular_file(info);
}

// A log with another name besides its own (a hard link to a file elsewhere)
// is not appended to: the name goes and a fresh log begins.
void unlink_shared_log() {
    const auto info = sys::lstat(kLogPath);
    if (info && S_ISREG(info->st_mode) && !is_unshared_regular_file(*info)) {
        (void)sys::unlink(kLogPath);
    }
}

} // namespace

void append_log(std::string_view level, std::string_view message) {
    // Redaction works word by word, so cutting first cannot expose part of
    // a secret: a cut word either still shows its marker or holds none of
    // the secret after it.
    std::string line;
    line += '[';
    line += level;
    line += "] ";
    line += redact_sensitive_log(utf8_prefix(message, kMaxLogLineBytes));
    if (line.size() + 1 > kMaxLogLineBytes) {
        constexpr std::string_view kCutMark = "…";
        line.resize(utf8_prefix(line, kMaxLogLineBytes - kCutMark.size() - 1).size());
        line += kCutMark;
    }
    line += '\n';

    // One write(2) of the whole line on an O_APPEND descriptor keeps lines
    // from different threads from interleaving in practice. The usual line
    // finds the folder and a log with room: one open, no look before it. A
    // log that cannot be written is given its folder and rotated first, then
    // the line is dropped if it still cannot be.
    UniqueFd fd = open_log_file();
    struct stat info {};
    if (!is_writable_log(fd, info) ||
        static_cast<std::uintmax_t>(info.st_size) >= kLogRotateBytes) {
        fd.reset();
        if (!ensure_log_dir()) {
            return;
        }
        unlink_shared_log();
        rotate_if_full();
        fd = open_log_file();
        if (!is_writable_log(fd, info)) {
            return;
        }
    }
    // A line that cannot be written is dropped: the log has nobody to tell.
    (void)sys::write_all(fd.get(), line);
}

fs::path cache_dir_path() {
    fs::path path = fs::path(kLogDir) / "cache";
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

} // namespace varnis
