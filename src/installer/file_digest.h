#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error_message.h"

namespace varnis {

// Lower-case hexadecimal SHA-256 of a file, read in 256 KiB blocks through one
// buffer. Fails with "Не удалось открыть {}: {}" or "Ошибка чтения {}: {}".
Result<std::string> compute_file_sha256(const std::filesystem::path& path);

// Asked before every block of a long read; true ends the read there.
using StopCheck = std::function<bool()>;

// As compute_file_sha256, but asks `stop` before each block and gives nullopt
// when it said stop; an empty `stop` never stops.
std::optional<Result<std::string>> compute_file_sha256_until(const std::filesystem::path& path,
                                                             const StopCheck& stop);

// Bytes that every file hash of the process has read so far.
std::uint64_t hashed_bytes_total();
// Called with the path before each file is hashed, on the hashing thread; an
// empty function removes it. For tests that hold a hash back.
void set_hash_observer(std::function<void(const std::filesystem::path&)> observer);

} // namespace varnis
