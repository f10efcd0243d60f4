/*
 * Serves the command bridge over HTTP on a background thread and hands each call to the main loop.
 * An /invoke body is parsed on an httplib worker thread and turned into a CommandCall whose
 * resolve callback fulfils a promise. The call is posted to the main loop, where the dispatcher
 * runs it, while the worker waits on the future and writes the reply as JSON.
 */
#include "headless/bridge_server.h"

#include <future>

#include <httplib.h>

namespace varnis::headless {

namespace {

std::string error_body(std::string_view text) {
    return nlohmann::json{{"error", text}}.dump();
}

} // namespace

BridgeServer::BridgeServer(MainLoop& loop, CommandDispatcher& dispatcher,
                           std::shared_ptr<HeadlessWindow> window)
    : loop_(loop), dispatcher_(dispatcher), window_(std::move(window)),
      server_(std::make_unique<httplib::Server>()) {
    // Asynchronous commands hold their request open until the task ends, so
    // the pool must outnumber the calls a page keeps in flight.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->Post("/invoke", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(invoke(request.body), "application/json");
    });
    server_->Get("/window", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(nlohmann::json{{"requests", window_->requests()}}.dump(),
                             "application/json");
    });
}

BridgeServer::~BridgeServer() {
    stop();
}

int BridgeServer::start(int port) {
    int bound = port;
    if (port == 0) {
        // Port 0 lets httplib choose a free port and return it; a negative result means binding
        // failed.
        bound = server_->bind_to_any_port("127.0.0.1");
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
        bound = -1;
    }
    if (bound < 0) {
        return -1;
    }
    // listen_after_bind blocks until server_->stop is called, so it runs on its own thread.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return bound;
}

void BridgeServer::stop() {
    if (thread_.joinable()) {
        // The server is stopped first; otherwise the join would wait forever on the listening
        // thread.
        server_->stop();
        thread_.join();
    }
}

std::string BridgeServer::invoke(const std::string& body) {
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& ex) {
        return error_body(std::string("malformed bridge request: ") + ex.what());
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        return error_body("malformed bridge request: expected {\"cmd\": NAME, \"args\": {...}}");
    }

    // Shared because both the call's resolve callback and the not-found path below must be able to
    // fulfil it.
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto answered = reply->get_future();
    CommandCall call;
    call.name = request["cmd"].get<std::string>();
    call.payload = request.value("args", nlohmann::json::object());
    call.window = window_;
    call.resolve = [reply](CommandReply value) { reply->set_value(std::move(value)); };

    // Synchronous bodies must run on the main thread, one at a time.
    loop_.post([this, call = std::move(call), reply]() mutable {
        // The name is copied before the call is moved into dispatch, so the not-found message can
        // still use it.
        const std::string name = call.name;
        if (!dispatcher_.dispatch(std::move(call))) {
            reply->set_value(std::unexpected(ErrorMessage{command_not_found_text(name)}));
        }
    });

    // Blocks this server thread until the command resolves, however long an asynchronous one
    // takes.
    const CommandReply result = answered.get();
    if (!result) {
        return error_body(result.error().text);
    }
    nlohmann::ordered_json ok = nlohmann::ordered_json::object();
    ok["ok"] = *result;
    return ok.dump();
}

} // namespace varnis::headless
