#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../installer/installed_files_through_tree.h"
#include "fuzz_check.h"
#include "installer/installed_files.h"

using varnis::fuzz::check;

namespace {

// One folder for the whole run: the reader takes its record from disk.
const std::filesystem::path& install_dir() {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("varnis-fuzz-installed-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    static const bool cleaned_up_at_exit = std::atexit([] {
                                               std::error_code ec;
                                               std::filesystem::remove_all(install_dir(), ec);
                                           }) == 0;
    (void)cleaned_up_at_exit;
    return dir;
}

} // namespace

// The installed-files reader, which parses the record as it is read, against
// the reading through a strict tree: the same verdict, the same paths.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(install_dir() / varnis::kInstalledFilesRecordName,
                          std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    check(varnis::read_installed_files(install_dir()) ==
          varnis::test::installed_files_through_tree(text));
    return 0;
}
