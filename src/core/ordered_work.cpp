#include "core/ordered_work.h"

#include <algorithm>

#ifdef __linux__
#include <sched.h>
#endif

namespace varnis {

std::size_t spare_processors(std::size_t most) {
    std::size_t processors = std::thread::hardware_concurrency();
#ifdef __linux__
    // A process pinned to some processors (taskset, a container's quota)
    // sees all of them in hardware_concurrency.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        processors = static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
#endif
    return std::min(most, processors > 1 ? processors - 1 : 0);
}

} // namespace varnis
