#include "shell/bridge/page_call_router.h"

#include "shell/bridge/builtin_commands.h"
#include "shell/context/permission_authority.h"

namespace varnis {

std::string bridge_reply_text(CommandReply reply) {
    if (!reply) {
        nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
        envelope["error"] = reply.error().text;
        // Messages may carry text from outside (paths) that is not valid
        // UTF-8; it is replaced rather than failing the reply.
        return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    // The envelope is written around the value's text in place, so a large
    // reply is not copied.
    std::string text = std::move(*reply).take_text();
    static constexpr std::string_view kHead = "{\"ok\":";
    text.insert(0, kHead);
    text.push_back('}');
    return text;
}

void PageCallRouter::route(PageCall call) {
    const std::string& name = call.request.name;
    if (is_builtin_command(name)) {
        if (auto admitted = context_.authority.check(name, call.window->label(), call.origin);
            !admitted) {
            call.resolve(std::unexpected(admitted.error()));
            return;
        }
        call.resolve(run_builtin_command(name, call.request.payload, *call.window, context_));
        return;
    }
    if (!dispatcher_.handles(name)) {
        call.resolve(std::unexpected(ErrorMessage{command_not_found_text(name)}));
        return;
    }
    CommandCall command;
    command.name = name;
    command.payload = std::move(call.request.payload);
    command.window = std::move(call.window);
    command.resolve = std::move(call.resolve);
    dispatcher_.dispatch(std::move(command));
}

} // namespace varnis
