#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "shell/bridge/page_call_router.h"
#include "shell/context/asset_table.h"
#include "shell/headless/headless_window.h"
#include "shell/headless/main_loop.h"

namespace httplib {
class Server;
}

namespace varnis::headless {
class ConnectionCount;
}

namespace varnis::headless {

// The command bridge over HTTP on 127.0.0.1: POST /invoke with
// {"cmd": NAME, "args": {...}} answers {"ok": VALUE} or {"error": TEXT};
// GET /window lists the window requests recorded so far. Every other GET
// serves the embedded front end ("/" is the start page), with the page
// bridge installed in the start page ahead of its own scripts.
class BridgeServer {
public:
    BridgeServer(MainLoop& loop, PageCallRouter& router, std::shared_ptr<HeadlessWindow> window,
                 AssetTable assets);
    ~BridgeServer();

    // Binds 127.0.0.1:`port` (0 picks a free one) and starts serving; returns
    // the bound port, or -1.
    int start(int port);
    void stop();
    // For a process about to end: stops taking connections and returns once
    // every request still served waits for a command's answer (a command
    // blocked on a slow server, which the exit cuts off), so the answers
    // already given, the window close's own among them, go out first; a
    // client slow to send its request holds it at most a second. The server
    // is then left to the exit.
    void stop_for_exit();

private:
    std::string invoke(const std::string& body, ExecutionContext origin);
    void serve_asset(const std::string& path, std::string& body, std::string& type,
                     int& status) const;

    MainLoop& loop_;
    PageCallRouter& router_;
    std::shared_ptr<HeadlessWindow> window_;
    AssetTable assets_;
    std::atomic<int> port_ = 0;
    int listener_ = -1;
    std::shared_ptr<ConnectionCount> connections_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

// The start page with the page bridge inserted before its first script: at
// the start of <head>, else at the very start.
std::string install_page_bridge(std::string page, std::string_view script);

} // namespace varnis::headless
