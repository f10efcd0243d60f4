/*
 * Drives launcher start-up. Stages 1 to 4 give the shared state for a command dispatcher, which
 * gets every command plus any extras. Stage 5 builds the application context on its own thread.
 * Stage 6 runs the webview shell, with a router between the page and the dispatcher. Any failure
 * prints one line to stderr and exits with status 101; a normal end exits with 0.
 */
#include "main/run.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "app/startup.h"
#include "main/context_thread.h"
#include "shell/bridge/page_call_router.h"
#include "shell/context/embedded_assets.h"
#include "shell/desktop/webview_shell.h"

namespace varnis {

namespace {

constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "varnis-launcher: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    // _exit skips atexit handlers and stdio flushing, so all streams are flushed first.
    std::fflush(nullptr);
    ::_exit(kFatalStatus);
}

// Tasks still running (downloads, fetches) are not waited for and nothing is
// saved: the process simply ends.
[[noreturn]] void leave(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

void run() {
    run_launcher(embedded_asset_table(), {});
}

void run_launcher(AssetTable assets,
                  const std::function<void(CommandDispatcher&)>& extra_commands) {
    // Stages 1 to 4.
    auto shared = run_startup_stages();
    CommandDispatcher dispatcher(*shared, TaskRuntime::shared());
    register_all_commands(dispatcher);
    // Extras are registered after all the standard commands; run passes an empty function, so it
    // adds nothing.
    if (extra_commands) {
        extra_commands(dispatcher);
    }

    // Stage 5.
    auto outcome = build_context_on_thread(assets);
    if (const auto* failed = std::get_if<ContextThreadFailed>(&outcome)) {
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", failed->reason));
    }
    if (const auto* failed = std::get_if<ContextBuildFailed>(&outcome)) {
        fatal(fmt::format("the generated application context failed during creation: {}",
                          failed->reason));
    }
    // Both failure cases have already exited, so only the context alternative remains and std::get
    // cannot throw.
    const ApplicationContext& context = std::get<ApplicationContext>(outcome);

    // Stage 6.
    PageCallRouter router(context, dispatcher);
    if (auto ran = desktop::run_webview_shell(context, router); !ran) {
        fatal(
            fmt::format("error while running Varnis of the Krulen Launcher: {}", ran.error().text));
    }
    leave(0);
}

} // namespace varnis
