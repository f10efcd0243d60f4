#pragma once

namespace varnis {

// Hands the heap's free pages back to the system. A command that read a
// large document (a manifest of tens of thousands of files) frees tens of
// megabytes that the allocator would otherwise keep for the rest of the
// process.
void return_free_memory();

} // namespace varnis
