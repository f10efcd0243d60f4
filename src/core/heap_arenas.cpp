#include "core/heap_arenas.h"

// Any C library header defines __GLIBC__ on glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnis {

void limit_heap_count() {
#if defined(__GLIBC__)
    // The four download workers, their synchronisation and the commands
    // answered beside them each find a heap of their own.
    constexpr int kHeaps = 8;
    // Best effort: without it the process only keeps more memory.
    (void)mallopt(M_ARENA_MAX, kHeaps);
#endif
}

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    constexpr int kLargeBlockBytes = 4 * 1024 * 1024;
    // A transfer's receive buffer of 1 MiB, and room beside it.
    constexpr int kKeptHeapTopBytes = 2 * 1024 * 1024;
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
