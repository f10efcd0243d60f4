#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnis {

inline constexpr std::uintmax_t kLogRotateBytes = 5'242'880;
// One line, its line feed included, is cut to this many bytes and then ends
// with "…".
inline constexpr std::size_t kMaxLogLineBytes = 64 * 1024;

// Appends "[level] message\n" to logs/launcher.log after redaction, rotating
// at 5 MiB. Never fails towards the caller: a line that cannot be written is
// dropped.
void append_log(std::string_view level, std::string_view message);

// Masks launcher tokens, password and token assignments and session tokens.
// The result is always one line with single spaces between words.
std::string redact_sensitive_log(std::string_view message);

// logs/cache, created on demand; returned even when it cannot be created.
std::filesystem::path cache_dir_path();

inline void log_info(std::string_view message) {
    append_log("INFO", message);
}
inline void log_warn(std::string_view message) {
    append_log("WARN", message);
}
inline void log_error(std::string_view message) {
    append_log("ERROR", message);
}

} // namespace varnis
