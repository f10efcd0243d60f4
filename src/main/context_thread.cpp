/*
 * Runs build_application_context on a pthread with a fixed stack size, passing it a Job on the
 * caller's stack. The join completes before the result is read, so the Job outlives the thread. A
 * failure to set up the thread and a failure to build the context come back as different variant
 * alternatives.
 */
#include "main/context_thread.h"

#include <pthread.h>

#include <optional>

#include "core/posix_io.h"

namespace varnis {

namespace {

struct Job {
    AssetTable assets;
    std::optional<Result<ApplicationContext>> result;
};

void* build(void* data) {
    auto& job = *static_cast<Job*>(data);
    job.result = build_application_context(job.assets);
    return nullptr;
}

} // namespace

ContextOutcome build_context_on_thread(AssetTable assets) {
    Job job{assets, std::nullopt};
    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attributes, kContextThreadStackBytes);
    }
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(&thread, &attributes, build, &job);
        pthread_attr_destroy(&attributes);
    }
    if (rc != 0) {
        return ContextThreadFailed{os_error_text(rc)};
    }
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    // An empty result is reported with the text "no context".
    if (!job.result || !*job.result) {
        return ContextBuildFailed{job.result ? job.result->error().text : "no context"};
    }
    return std::move(**job.result);
}

} // namespace varnis
