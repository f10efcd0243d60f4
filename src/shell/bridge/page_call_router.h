#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_dispatcher.h"
#include "shell/bridge/shell_window.h"
#include "shell/context/application_context.h"

namespace varnis {

// One call from the page as both shells carry it: the text
// {"cmd": NAME, "args": {...}} and the envelope
// {"ok": VALUE} or {"error": TEXT} that answers it.
struct BridgeRequest {
    std::string name;
    nlohmann::json payload = nlohmann::json::object();
};

// Limits of one request's text: bytes, and nesting of arrays and objects.
inline constexpr std::size_t kMaxBridgeRequestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxBridgeRequestDepth = 128;

Result<BridgeRequest> parse_bridge_request(std::string_view body);
// The envelope's text, compact; a reply's text that is not valid UTF-8 is
// replaced by U+FFFD.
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
