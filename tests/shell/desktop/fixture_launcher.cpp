// The launcher over the fixture front end (tests/fixtures/dist), with a
// probe command that answers from a task, as the network commands do.

#include <thread>

#include "main/run.h"
#include "support/fixture_assets.h"

int main() {
    const auto main_thread = std::this_thread::get_id();
    varnis::run_launcher(varnis::fixture_asset_table(), [main_thread](
                                                            varnis::CommandDispatcher& dispatcher) {
        dispatcher.add(
            "test_async_echo", varnis::CommandMode::Async,
            [main_thread](varnis::CommandArgs& args, varnis::CommandEnv&) -> varnis::CommandReply {
                const auto text = args.text("text");
                if (args.error()) {
                    return std::unexpected(*args.error());
                }
                const bool on_task = std::this_thread::get_id() != main_thread;
                return "echo " + text + (on_task ? " from a task" : " on the main thread");
            });
    });
}
