/*
 * Creating the folder may fail silently; only the platform opener's result reaches the caller.
 */
#include "app/open_path.h"

#include <system_error>

#include "platform/folder_opener.h"

namespace varnis {

Result<void> open_path_in_os(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    return platform::open_folder_in_os(directory);
}

} // namespace varnis
