#pragma once

#include <functional>

namespace varnis::desktop {

// GTK is used from the main thread only. Marks the calling thread as it.
void mark_main_thread();
bool on_main_thread();

// Runs `job` now when called on the main thread, else queues it on the GTK
// main loop.
void run_on_main_thread(std::function<void()> job);

} // namespace varnis::desktop
