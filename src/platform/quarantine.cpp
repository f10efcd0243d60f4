/*
 * Runs the xattr tool on a path that exists, with an empty standard input and a ten-minute limit,
 * and logs only a run that exited with status 0; a tool that is missing, fails or times out passes
 * silently.
 */
#include "platform/quarantine.h"

#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/quoted_path.h"
#include "platform/process_spawn.h"

namespace varnis {

void clear_macos_quarantine(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return;
    }
    platform::SpawnRequest request;
    request.program = "xattr";
    request.arguments = {"-dr", "com.apple.quarantine", platform::path_argument(path)};
    // The long limit leaves room for a large tree, and a tool that hangs is killed instead of
    // blocking the caller.
    const auto run = platform::run_process_capture(request, {}, std::chrono::minutes(10));
    if (run && run->exit_status == 0) {
        log_info(fmt::format("Cleared com.apple.quarantine on {}", quoted_path(path)));
    }
}

} // namespace varnis
