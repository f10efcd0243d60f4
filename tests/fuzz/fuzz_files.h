#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace varnis::fuzz {

// The run's own folder under the system's temporary one, deleted with all it
// holds when the fuzzer exits; `sub` names a folder made inside it.
inline std::filesystem::path run_folder(std::string_view sub) {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("varnis-fuzz-" + std::to_string(::getpid()));
    static const bool removed_at_exit = std::atexit([] {
                                            std::error_code ec;
                                            std::filesystem::remove_all(root, ec);
                                        }) == 0;
    (void)removed_at_exit;
    auto folder = root / sub;
    std::filesystem::create_directories(folder);
    return folder;
}

// Replaces the file at `path` with the fuzzer's input.
inline void write_input(const std::filesystem::path& path, const std::uint8_t* data,
                        std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace varnis::fuzz
