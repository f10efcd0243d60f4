#include "app/startup.h"

#include <fmt/format.h>

#include "app/working_directory.h"
#include "cdn/base_address.h"
#include "core/atomic_file.h"
#include "core/descriptor_limit.h"
#include "core/heap_arenas.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "installer/relocated_records.h"
#include "mock_http/local_server.h"
#include "varnis/build_settings.h"

namespace varnis {

std::unique_ptr<AppSharedState> run_startup_stages() {
    limit_heap_count();
    map_large_blocks_apart();
    settle_working_directory(build::kDevelopmentDirectory);
    raise_descriptor_limit();

    if (!uses_external_cdn()) {
        mock_http::ensure_mock_server_running();
    }

    log_info(fmt::format("Starting Varnis of the Krulen Launcher v0.1.0 (CDN: {})",
                         default_cdn_base_url()));

    // Replacements a kill interrupted; the files they were to replace are
    // intact.
    remove_stale_temporary_files("logs", {.recursive = true});
    // Before anything reads the records of either folder: a relocation
    // killed midway had moved files whose records stayed behind.
    finish_interrupted_relocation_records();
    auto shared = create_app_shared_state();
    // A game of tens of thousands of files takes seconds to walk on a cold
    // disk, so the walk must not hold the window back. Only names of dead
    // processes go, so a synchronisation that starts meanwhile loses nothing.
    TaskRuntime::shared().spawn_detached([install_dir = shared->installer->install_dir.copy()] {
        remove_stale_temporary_files(install_dir, {.recursive = true});
    });
    return shared;
}

} // namespace varnis
