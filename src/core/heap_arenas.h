#pragma once

namespace varnis {

// Keeps the C library's allocator to a few heaps (eight) for all threads. By
// default glibc gives busy threads heaps of their own (up to eight per core)
// and keeps what each frees for that heap alone, so memory a task freed (the
// parse of a large manifest) is not reused by the next task on another thread
// and the process's resident size grows by both; the free pages of every
// heap go back after each command (return_free_heap_pages). One heap for all
// is too few: libcurl's calloc and realloc pass by the per-thread caches, so
// four download workers would wait on each other at the heap's lock for every
// file (three futex calls a file of an install). Call before any thread
// starts; elsewhere it does nothing.
void limit_heap_count();

// Has the allocator give every block of 4 MiB or more a mapping of its own,
// returned to the system when freed. By default glibc raises that threshold
// to the largest such block freed so far (up to 32 MiB) and serves later
// ones from its heap, where what is freed stays resident: once a large
// manifest's canonical bytes were freed, its reply (as large) would have
// stayed in memory for good. Blocks that large are few (documents, replies),
// so their own mappings cost nothing that matters.
//
// Fixing that threshold also fixes the one for giving a heap's top back
// (128 KiB unless set), below the receive buffer each transfer takes (1 MiB):
// the heap would shrink after every file of an install and grow again for
// the next. A heap's top is kept up to what a download worker's buffer needs
// (each worker has a heap to itself); the heaps are given back after each
// command instead. Call before any thread
// starts; elsewhere it does nothing.
void map_large_blocks_apart();

// Gives the pages of the heap's free blocks back to the system. After a
// large task the blocks it freed stay resident among those still in use
// (the record it built), where the allocator would not return them; the
// next large block (a reply as large as the document) then adds to them.
void return_free_heap_pages();

} // namespace varnis
