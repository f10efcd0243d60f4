/*
 * Asks first with no buffer to learn the size, then fills a zeroed buffer one byte larger; a
 * failing second call gives no path.
 */
#include "platform/executable_path.h"

#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

namespace varnis::platform {

std::optional<std::filesystem::path> current_executable_path() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    return std::filesystem::path(buffer.data());
}

} // namespace varnis::platform
