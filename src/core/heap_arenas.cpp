#include "core/heap_arenas.h"

// Any C library header defines __GLIBC__ on glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnis {

void share_one_heap_between_threads() {
#if defined(__GLIBC__)
    // Best effort: without it the process only keeps more memory.
    (void)mallopt(M_ARENA_MAX, 1);
#endif
}

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    constexpr int kLargeBlockBytes = 4 * 1024 * 1024;
    // Four transfers' receive buffers of 1 MiB each, and room beside them.
    constexpr int kKeptHeapTopBytes = 8 * 1024 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    (void)mallopt(M_TRIM_THRESHOLD, kKeptHeapTopBytes);
#endif
}

void return_free_heap_pages() {
#if defined(__GLIBC__)
    // Whether anything was released does not matter.
    (void)malloc_trim(0);
#endif
}

} // namespace varnis
