#include "core/ordered_work.h"

#include <algorithm>

#include "core/posix_io.h"

namespace varnis {

std::size_t spare_processors(std::size_t most) {
    std::size_t processors = std::thread::hardware_concurrency();
#ifdef __linux__
    // A process pinned to some processors (taskset, a container's quota)
    // sees all of them in hardware_concurrency.
    if (const auto allowed = sys::allowed_processors()) {
        processors = *allowed;
    }
#endif
    return std::min(most, processors > 1 ? processors - 1 : 0);
}

} // namespace varnis
