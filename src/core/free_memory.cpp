#include "core/free_memory.h"

// Any C library header defines __GLIBC__ on glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnis {

void return_free_memory() {
#if defined(__GLIBC__)
    // Whether anything was released does not matter.
    (void)malloc_trim(0);
#endif
}

} // namespace varnis
