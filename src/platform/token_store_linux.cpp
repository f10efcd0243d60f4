#include "platform/token_store.h"

#include <chrono>

#include "platform/process_spawn.h"

namespace varnis::platform {

namespace {

// Long enough for the desktop to ask the user to unlock the keyring.
constexpr std::chrono::seconds kToolTimeout{30};

SpawnRequest secret_tool(std::string_view action, const SecretItem& item) {
    SpawnRequest request;
    // By its own path, like the keychain's tool: whatever comes first on
    // PATH never sees the token.
    request.program = "/usr/bin/secret-tool";
    request.arguments = {std::string(action)};
    if (action == "store") {
        request.arguments.push_back("--label=" + std::string(item.label));
    }
    request.arguments.insert(request.arguments.end(), {"account", std::string(item.account),
                                                       "service", std::string(item.service)});
    return request;
}

} // namespace

std::optional<std::string> read_secret(const SecretItem& item) {
    auto run = run_process_capture(secret_tool("lookup", item), {}, kToolTimeout);
    if (!run || run->exit_status != 0) {
        return std::nullopt;
    }
    return std::move(run->standard_output);
}

void store_secret(const SecretItem& item, std::string_view secret) {
    // Without a terminal on its input, secret-tool takes the whole of it as
    // the secret. Unreported by contract: a refused store shows as no token
    // at the next read.
    (void)run_process_capture(secret_tool("store", item), secret, kToolTimeout);
}

void delete_secret(const SecretItem& item) {
    // Unreported by contract: an item that is not there is what was wanted.
    (void)run_process_capture(secret_tool("clear", item), {}, kToolTimeout);
}

std::string_view secret_store_name() {
    return "Secret Service";
}

} // namespace varnis::platform
