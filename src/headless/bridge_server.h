#pragma once

#include <memory>
#include <thread>

#include "app/command_dispatcher.h"
#include "headless/headless_window.h"
#include "headless/main_loop.h"

namespace httplib {
class Server;
}

namespace varnis::headless {

// The command bridge over HTTP on 127.0.0.1: POST /invoke with
// {"cmd": NAME, "args": {...}} answers {"ok": VALUE} or {"error": TEXT};
// GET /window lists the window requests recorded so far.
class BridgeServer {
public:
    BridgeServer(MainLoop& loop, CommandDispatcher& dispatcher,
                 std::shared_ptr<HeadlessWindow> window);
    ~BridgeServer();

    // Binds 127.0.0.1:`port` (0 picks a free one) and starts serving; returns
    // the bound port, or -1.
    int start(int port);
    void stop();

private:
    std::string invoke(const std::string& body);

    MainLoop& loop_;
    CommandDispatcher& dispatcher_;
    std::shared_ptr<HeadlessWindow> window_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

} // namespace varnis::headless
