/*
 * Records which thread drives GTK. Jobs submitted from that thread run at once; from any other
 * thread they are moved to the heap and queued as one-shot idle sources.
 */
#include "shell/desktop/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace varnis::desktop {

namespace {

// Until mark_main_thread runs, this holds a default id that matches no thread, so every job is
// queued.
std::atomic<std::thread::id> main_thread_id;

gboolean run_job(gpointer data) {
    auto* job = static_cast<std::function<void()>*>(data);
    (*job)();
    // Each job runs once, then GLib calls free_job to delete it.
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return main_thread_id.load() == std::this_thread::get_id();
}

void run_on_main_thread(std::function<void()> job) {
    if (on_main_thread()) {
        job();
        return;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)),
                    free_job);
}

} // namespace varnis::desktop
