#include "core/descriptor_limit.h"

#include <sys/resource.h>

#ifdef __APPLE__
#include <sys/syslimits.h>
#endif

#include "core/posix_io.h"

namespace varnis {

void raise_descriptor_limit() {
    auto current = sys::getrlimit(RLIMIT_NOFILE);
    if (!current || current->rlim_cur == current->rlim_max) {
        return;
    }
    struct rlimit limit = *current;
    rlim_t wanted = limit.rlim_max;
#ifdef __APPLE__
    // macOS reports an unlimited hard limit but refuses more than OPEN_MAX.
    if (wanted == RLIM_INFINITY || wanted > OPEN_MAX) {
        wanted = OPEN_MAX;
    }
#endif
    if (wanted <= limit.rlim_cur) {
        return;
    }
    limit.rlim_cur = wanted;
    // Best effort: with the old limit the servers still say when
    // descriptors run out.
    (void)sys::setrlimit(RLIMIT_NOFILE, limit);
}

} // namespace varnis
