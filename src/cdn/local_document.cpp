/*
 * Resolves launcher document names inside a directory without leaving it. It reads such documents
 * whole as UTF-8 text, and checks a file of any length for valid UTF-8 one chunk at a time.
 */
#include "cdn/local_document.h"

#include <algorithm>
#include <system_error>

#include "core/posix_io.h"
#include "core/utf8.h"
#include "core/utf8_validator.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

std::optional<fs::path> document_path_in(const fs::path& directory, std::string_view name) {
    if (name.empty() || name.starts_with('/') || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // Each '/'-separated part is checked, and only a part equal to ".." refuses, so "a..b.json"
    // passes and "x/../y" does not; the <= lets a trailing '/' end with an empty part.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return directory / fs::path(std::string(name));
}

std::optional<std::string> read_local_document(const fs::path& directory, std::string_view name) {
    const auto path = document_path_in(directory, name);
    if (!path) {
        return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) {
        return std::nullopt;
    }
    auto text = read_whole_file(*path);
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return text;
}

bool is_valid_utf8_file(const fs::path& path) {
    const UniqueFd fd = open_regular_file_for_reading(path);
    if (!fd) {
        return false;
    }
    Utf8Validator validator;
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        const auto n = sys::read(fd.get(), buffer.data(), buffer.size());
        // A failed read gives false; at the end of the file the validator gives the verdict.
        if (!n || *n == 0) {
            return n && validator.valid();
        }
        validator.feed(std::string_view(buffer).substr(0, *n));
    }
}

} // namespace varnis
