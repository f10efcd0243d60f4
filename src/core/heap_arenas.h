#pragma once

namespace varnis {

// Keeps the C library's allocator to one heap shared by every thread. By
// default glibc gives busy threads heaps of their own (up to eight per core)
// and keeps what each frees for that heap alone, so memory a task freed (the
// parse of a large manifest) is not reused by the next task on another thread
// and the process's resident size grows by both. The launcher's threads
// allocate little on hot paths, and the per-thread caches in front of the
// shared heap serve most of that. Call before any thread starts; elsewhere it
// does nothing.
void share_one_heap_between_threads();

} // namespace varnis
