#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/command_dispatcher.h"
#include "shell/bridge/bridge_request.h"
#include "shell/bridge/shell_window.h"
#include "shell/context/application_context.h"

namespace varnis {

// The envelope {"ok": VALUE} or {"error": TEXT} that answers a page's call,
// as text, compact; a reply's text that is not valid UTF-8 is replaced by
// U+FFFD.
std::string bridge_reply_text(CommandReply reply);

struct PageCall {
    BridgeRequest request;
    std::shared_ptr<ShellWindow> window;
    // Whether the calling page is one of the application's own.
    ExecutionContext origin = ExecutionContext::Local;
    // Answers the call exactly once, possibly from a command task.
    CommandResolver resolve;
};

// Routes page calls on the main thread: built-in commands pass the
// permission authority and run at once; the launcher's own commands go to
// the dispatcher without consulting it.
class PageCallRouter {
public:
    PageCallRouter(const ApplicationContext& context, CommandDispatcher& dispatcher)
        : context_(context), dispatcher_(dispatcher) {}

    void route(PageCall call);

private:
    const ApplicationContext& context_;
    CommandDispatcher& dispatcher_;
};

} // namespace varnis
