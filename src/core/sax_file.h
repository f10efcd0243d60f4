#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

namespace varnis {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The regular file at `path` opened for reading, or null when it is missing,
// unreadable or anything else (a folder, a device). Opened non-blocking, so a
// FIFO planted at the path cannot hang the reader.
FileHandle open_regular_file(const std::filesystem::path& path);

// True when `file` starts with a UTF-8 byte-order mark; reads from the start
// and leaves the file there again.
bool starts_with_byte_order_mark(std::FILE* file);

// Feeds the JSON document in `path` to `handler` as it is read, so a large
// record is never whole in memory. False when the file cannot be read, is not
// one JSON document (the library skips a leading byte-order mark) or the
// handler refused it; a library exception counts as refused.
template <typename Handler>
bool parse_json_file(const std::filesystem::path& path, Handler& handler,
                     bool refuse_byte_order_mark) {
    const FileHandle file = open_regular_file(path);
    if (!file || (refuse_byte_order_mark && starts_with_byte_order_mark(file.get()))) {
        return false;
    }
    try {
        return nlohmann::json::sax_parse(file.get(), &handler, nlohmann::json::input_format_t::json,
                                         true) &&
               std::ferror(file.get()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace varnis
