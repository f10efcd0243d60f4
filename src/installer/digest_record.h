#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/launcher_owned_files.h"

namespace varnis {

// "installed_digests.json" at the top of the install directory: the digest of
// each installed file with the length and modification time it had when it
// was hashed, so that a restart reads metadata only.

struct RecordedDigest {
    std::string path; // manifest path, relative to the install directory
    std::uint64_t size = 0;
    std::timespec modified{};
    std::string sha256; // 64 lower-case hexadecimal digits

    bool operator==(const RecordedDigest& other) const {
        return path == other.path && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && sha256 == other.sha256;
    }
};

// Hands each recorded file to `each` in turn, as the record is read; false
// when it is missing, damaged or not one this launcher wrote. One flaw
// anywhere and none of it is to be trusted: a caller keeps what it was
// handed only when the answer is true.
using RecordedDigestSink = std::function<void(RecordedDigest&)>;
bool read_digest_record(const std::filesystem::path& install_dir, const RecordedDigestSink& each);

// The whole record, or nullopt when it is missing, damaged or not one this
// launcher wrote.
std::optional<std::vector<RecordedDigest>>
read_digest_record(const std::filesystem::path& install_dir);

// One file's line as the writer takes it; the views need to hold only until
// the next line is asked for.
struct DigestLine {
    std::string_view path;
    std::uint64_t size = 0;
    std::timespec modified{};
    std::string_view sha256;
};
// The next line, or nullopt after the last.
using DigestLines = std::function<std::optional<DigestLine>()>;

// Replaces the record atomically: pretty at the top, one compact line per
// file, written out in parts as the lines come. False when it could not be
// written.
bool write_digest_record(const std::filesystem::path& install_dir, const DigestLines& next_line);
bool write_digest_record(const std::filesystem::path& install_dir,
                         const std::vector<RecordedDigest>& digests);

} // namespace varnis
