// varnis-headless: the launcher's start-up and command surface without a
// window, serving the command bridge on loopback for tests and scripts.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/command_dispatcher.h"
#include "app/startup.h"
#include "shell/bridge/page_call_router.h"
#include "shell/context/application_context.h"
#include "shell/context/embedded_assets.h"
#include "shell/headless/bridge_server.h"
#include "shell/headless/headless_window.h"
#include "shell/headless/main_loop.h"

namespace {

// The first "--port" followed by a value decides. The value counts only if strtol consumes all of
// it and it lies in 0..65535. For example "--port 8080" gives 8080, while "--port 80x" gives -1
// because end stops at 'x'. A trailing "--port" with no value is never examined (i + 1 < argc), so
// it gives 0, the same as no flag, and start then picks a free port.
int parse_port(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--port") {
            char* end = nullptr;
            const long port = std::strtol(argv[i + 1], &end, 10);
            if (end != argv[i + 1] && *end == '\0' && port >= 0 && port <= 65535) {
                return static_cast<int>(port);
            }
            return -1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int port = parse_port(argc, argv);
    // A malformed or out-of-range port ends the run with status 2 before any start-up work is
    // done.
    if (port < 0) {
        std::fputs("usage: varnis-headless [--port N]\n", stderr);
        return 2;
    }

    auto shared = varnis::run_startup_stages();

    varnis::CommandDispatcher dispatcher(*shared, varnis::TaskRuntime::shared());
    varnis::register_all_commands(dispatcher);

    // A context that cannot be built ends the run with status 101, before any window or server
    // exists.
    auto context = varnis::build_application_context(varnis::embedded_asset_table());
    if (!context) {
        std::fprintf(stderr, "varnis-headless: %s\n", context.error().text.c_str());
        return 101;
    }
    const varnis::WindowConfig& config = context->main_window();

    varnis::headless::MainLoop loop;
    // The window is shared: the router's commands act on it, and the server reads its label for
    // the page bridge and its request list for GET /window.
    auto window = std::make_shared<varnis::headless::HeadlessWindow>(
        loop, std::string(config.label), std::string(config.title), config.width, config.height);
    varnis::PageCallRouter router(*context, dispatcher);
    varnis::headless::BridgeServer server(loop, router, window, context->assets);
    const int bound = server.start(port);
    if (bound < 0) {
        std::fprintf(stderr, "varnis-headless: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    // The bound port goes to stdout and is flushed at once, so a process reading the pipe learns
    // the address before run blocks.
    std::fputs(fmt::format("http://127.0.0.1:{}\n", bound).c_str(), stdout);
    std::fflush(stdout);

    // run returns once the window's close quits the loop. stop_for_exit then lets the answers
    // already given go out, and the unconditional flush of every stdio stream is needed because
    // _exit skips the flushing that exit would do.
    const int status = loop.run();
    server.stop_for_exit();
    std::fflush(nullptr);
    // Detached tasks and the requests that wait for them may still be
    // blocked on the network; like the real shell, leave without them.
    ::_exit(status);
}
