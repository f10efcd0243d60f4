#include "manifest/manifest_document.h"

#include <cstdint>
#include <utility>

#include "core/posix_io.h"
#include "core/sax_file.h"
#include "manifest/file_list_parts.h"
#include "manifest/manifest_document_reader.h"

namespace varnis {

namespace {

// The library would skip a byte-order mark silently, so the callers refuse
// one first.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The library takes a NUL byte for the end of the input, so text after one
// would pass unread; no JSON text holds one.
bool holds_nul(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

template <typename Input>
Result<ManifestDocument> read_in_one_pass(std::size_t text_size, SettleCheck settle, Input& input) {
    ManifestDocumentReader reader(text_size);
    if (!reader.parse(input)) {
        return fail(kManifestRejectedMessage);
    }
    return reader.take_document(settle);
}

// Reads from `fd` at any offset, as the parts' threads need.
ReadDocumentBytes read_at(int fd) {
    return [fd](std::uint64_t offset, std::size_t size, char* out) {
        return !sys::pread_all(fd, out, size, static_cast<off_t>(offset)) &&
               !holds_nul(std::string_view(out, size));
    };
}

} // namespace

Result<ManifestDocument> read_manifest_document(std::string_view text, SettleCheck settle,
                                                const PartedReading& reading) {
    if (text.starts_with(kByteOrderMark) || holds_nul(text)) {
        return fail(kManifestRejectedMessage);
    }
    const auto copy = [text](std::uint64_t offset, std::size_t size, char* out) {
        if (offset > text.size() || size > text.size() - offset) {
            return false;
        }
        text.copy(out, size, offset);
        return true;
    };
    if (auto parted = read_file_list_in_parts(text.size(), settle, copy, reading)) {
        return std::move(*parted);
    }
    return read_in_one_pass(text.size(), settle, text);
}

Result<ManifestDocument> read_manifest_document_file(const std::filesystem::path& path,
                                                     SettleCheck settle,
                                                     const PartedReading& reading) {
    FileBytes bytes(path);
    if (!bytes.opened() || bytes.starts_with(kByteOrderMark)) {
        return fail(kManifestRejectedMessage);
    }
    if (auto parted =
            read_file_list_in_parts(bytes.size(), settle, read_at(bytes.descriptor()), reading)) {
        return std::move(*parted);
    }
    return read_in_one_pass(bytes.size(), settle, bytes);
}

} // namespace varnis
