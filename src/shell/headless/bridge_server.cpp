#include "shell/headless/bridge_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>

#include <httplib.h>

#include "core/ascii_case.h"
#include "core/posix_io.h"
#include "core/small_thread.h"
#include "shell/bridge/page_bridge_script.h"
#include "shell/headless/connection_count.h"

namespace varnis::headless {

namespace {

// The page's calls go to the server it was loaded from.
constexpr std::string_view kFetchTransport =
    R"js((text) => fetch("/invoke", { method: "POST", headers: { "Content-Type": "application/json" }, body: text }).then((response) => response.text()))js";

std::size_t find_tag(const std::string& page, std::string_view name) {
    const std::string lower = ascii_lowercase(page);
    std::size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        const std::size_t next = at + name.size();
        // "<head" must not match "<header".
        if (next < lower.size() && (lower[next] == '>' || std::isspace(lower[next]))) {
            const std::size_t end = lower.find('>', at);
            return end == std::string::npos ? std::string::npos : end + 1;
        }
        at = next;
    }
    return std::string::npos;
}

// One small-stack thread per connection, as the local content server has:
// a slow or idle client holds only its own thread, never a worker the next
// request waits for. Shutdown waits for the running connections, which end
// within the read and keep-alive time-outs. The count outlives the queue, so
// a connection left running at exit never touches a freed one.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    explicit ThreadPerConnection(std::shared_ptr<ConnectionCount> count)
        : count_(std::move(count)) {}

    void enqueue(std::function<void()> fn) override {
        count_->started();
        auto task = std::make_shared<std::function<void()>>(std::move(fn));
        const auto run = [count = count_, task] {
            (*task)();
            count->finished();
        };
        if (!start_detached_thread(run)) {
            // Out of threads: serve this connection on the accepting thread
            // rather than leak its descriptor.
            run();
        }
    }

    void shutdown() override { count_->wait_idle(); }

private:
    std::shared_ptr<ConnectionCount> count_;
};

// A peer that sends nothing for this long is dropped, between requests and
// within one.
constexpr time_t kIdleSeconds = 5;

// Replies from this size on go out from their own buffer, which set_content
// would copy: a large game's manifest reply is megabytes. (They then go out
// uncompressed, which on loopback costs nothing.)
constexpr std::size_t kLargeReplyBytes = 64 * 1024;

void set_reply(httplib::Response& response, std::string body) {
    static const std::string kType = "application/json";
    if (body.size() < kLargeReplyBytes) {
        response.set_content(body, kType);
        return;
    }
    auto owned = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(
        owned->size(), kType,
        [owned](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(owned->data() + offset, length);
        });
}

// Reads the body of a bridge request into `body`. One larger than a bridge
// request may be is refused (413) once it passes the limit, however it is
// sent: the library refuses a declared length over it without keeping any of
// the body, this stops a chunked one at the chunk that crosses the limit and
// closes the connection on what is left unread.
bool read_bridge_body(const httplib::ContentReader& read_body, std::string& body,
                      httplib::Response& response) {
    bool too_large = false;
    const bool read = read_body([&](const char* data, std::size_t length) {
        if (length > kMaxBridgeRequestBytes - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (read) {
        return true;
    }
    if (too_large) {
        // The rest of the chunks are still on their way.
        response.status = 413;
        response.set_header("Connection", "close");
    }
    return false;
}

} // namespace

std::string install_page_bridge(std::string page, std::string_view script) {
    std::size_t at = find_tag(page, "<head");
    if (at == std::string::npos) {
        at = find_tag(page, "<html");
    }
    if (at == std::string::npos) {
        at = find_tag(page, "<!doctype");
    }
    if (at == std::string::npos) {
        at = 0;
    }
    page.insert(at, fmt::format("<script>{}</script>", script));
    return page;
}

BridgeServer::BridgeServer(MainLoop& loop, PageCallRouter& router,
                           std::shared_ptr<HeadlessWindow> window, AssetTable assets)
    : loop_(loop), router_(router), window_(std::move(window)), assets_(assets),
      connections_(std::make_shared<ConnectionCount>()),
      server_(std::make_unique<httplib::Server>()) {
    // Asynchronous commands hold their request open until the task ends;
    // with a thread per connection no number of them starves the others.
    server_->new_task_queue = [connections = connections_] {
        return new ThreadPerConnection(connections);
    };
    server_->set_read_timeout(kIdleSeconds);
    server_->set_keep_alive_timeout(kIdleSeconds);
    // A declared body too large for a bridge request is refused (413), none
    // of it kept.
    server_->set_payload_max_length(kMaxBridgeRequestBytes);
    // The head and the body of a reply go out as two writes; without this,
    // each keep-alive reply waits for the peer's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        listener_ = socket;
    });
    server_->Post("/invoke", [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& read_body) {
        std::string body;
        if (!read_bridge_body(read_body, body, response)) {
            return;
        }
        // Any web page the user has open could post here; only the page
        // this server serves (or a client that is no page) may call.
        if (request.has_header("Origin")) {
            const std::string origin = request.get_header_value("Origin");
            const int port = port_.load();
            if (origin != fmt::format("http://127.0.0.1:{}", port) &&
                origin != fmt::format("http://localhost:{}", port)) {
                response.status = 403;
                response.set_content(bridge_reply_text(fail("cross-origin bridge request refused")),
                                     "application/json");
                return;
            }
        }
        set_reply(response, invoke(body, ExecutionContext::Local));
    });
    server_->Get("/window", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(nlohmann::json{{"requests", window_->requests()}}.dump(),
                             "application/json");
    });
    // Every other GET serves the front end. Matched here rather than by a
    // catch-all route: the library's regular expressions recurse once per
    // character of the path, more than a connection thread's stack holds.
    server_->set_pre_routing_handler([this](const httplib::Request& request,
                                            httplib::Response& response) {
        if ((request.method != "GET" && request.method != "HEAD") || request.path == "/window") {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        std::string body;
        std::string type;
        int status = 200;
        serve_asset(request.path, body, type, status);
        response.status = status;
        response.set_content(body, type);
        return httplib::Server::HandlerResponse::Handled;
    });
}

BridgeServer::~BridgeServer() {
    stop();
}

int BridgeServer::start(int port) {
    int bound = port;
    if (port == 0) {
        bound = server_->bind_to_any_port("127.0.0.1");
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
        bound = -1;
    }
    if (bound < 0) {
        return -1;
    }
    // The library listens with a backlog of 5: a burst of connections then
    // waits for SYN retries, seconds each. Listening again only resizes the
    // queue.
    if (listener_ >= 0) {
        (void)sys::listen(listener_, SOMAXCONN);
    }
    port_ = bound;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return bound;
}

void BridgeServer::stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void BridgeServer::stop_for_exit() {
    if (!thread_.joinable()) {
        return;
    }
    // Returns at once; the serving thread then waits for every connection.
    server_->stop();
    thread_.detach();
    connections_->wait_only_waiting(std::chrono::seconds(1));
}

void BridgeServer::serve_asset(const std::string& path, std::string& body, std::string& type,
                               int& status) const {
    const std::string_view key = asset_key_for_path(path);
    auto bytes = assets_.read(key);
    if (!bytes) {
        status = 404;
        body = "not found";
        type = "text/plain; charset=utf-8";
        return;
    }
    type = std::string(asset_content_type(key));
    body = key == "/index.html"
               ? install_page_bridge(std::move(*bytes),
                                     page_bridge_script(kFetchTransport, window_->label()))
               : std::move(*bytes);
}

std::string BridgeServer::invoke(const std::string& body, ExecutionContext origin) {
    auto request = parse_bridge_request(body);
    if (!request) {
        return bridge_reply_text(std::unexpected(request.error()));
    }

    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto answered = reply->get_future();
    PageCall call;
    call.request = std::move(*request);
    call.window = window_;
    call.origin = origin;
    // Counted as answered when the answer is given, not when this thread
    // wakes to send it: the window close answers on the main thread just
    // before the process ends, and its reply must still go out.
    call.resolve = [reply, connections = connections_](CommandReply value) {
        connections->answered();
        reply->set_value(std::move(value));
    };

    connections_->waiting();
    // Synchronous bodies and built-in commands run on the main thread, one
    // at a time.
    loop_.post([this, call = std::move(call)]() mutable { router_.route(std::move(call)); });
    return bridge_reply_text(answered.get());
}

} // namespace varnis::headless
