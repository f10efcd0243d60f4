/*
 * path_argument turns a path starting with '-' into one starting with "./", so xdg-open does not
 * read it as an option.
 */
#include "platform/folder_opener.h"

#include "platform/process_spawn.h"

namespace varnis::platform {

Result<void> open_folder_in_os(const std::filesystem::path& directory) {
    SpawnRequest request;
    request.program = "xdg-open";
    request.arguments = {path_argument(directory)};
    return spawn_detached_process(request);
}

} // namespace varnis::platform
