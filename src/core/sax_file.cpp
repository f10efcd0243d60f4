#include "core/sax_file.h"

#include <string_view>

#include "core/whole_file.h"

namespace varnis {

FileHandle open_regular_file(const std::filesystem::path& path) {
    UniqueFd fd = open_regular_file_for_reading(path);
    if (!fd) {
        return FileHandle(nullptr, &std::fclose);
    }
    FileHandle file(::fdopen(fd.get(), "rb"), &std::fclose);
    if (file) {
        (void)fd.release();
    }
    return file;
}

bool starts_with_byte_order_mark(std::FILE* file) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    char head[kByteOrderMark.size()];
    const bool marked = std::fread(head, 1, sizeof head, file) == sizeof head &&
                        std::string_view(head, sizeof head) == kByteOrderMark;
    std::rewind(file);
    return marked;
}

} // namespace varnis
