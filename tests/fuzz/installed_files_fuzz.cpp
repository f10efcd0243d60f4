#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../installer/installed_files_through_tree.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "installer/installed_files.h"

using varnis::fuzz::check;

// The installed-files reader, which parses the record as it is read, against
// the reading through a strict tree: the same verdict, the same paths.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto install_dir = varnis::fuzz::run_folder("installed-files");
    varnis::fuzz::write_input(install_dir / varnis::kInstalledFilesRecordName, data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(varnis::read_installed_files(install_dir) ==
          varnis::test::installed_files_through_tree(text));
    return 0;
}
