#include "platform/token_store.h"

#include <chrono>

#include "platform/process_spawn.h"

namespace varnis::platform {

namespace {

// Long enough for the system to ask the user to allow keychain access.
constexpr std::chrono::seconds kToolTimeout{30};

SpawnRequest security(std::string_view action, const SecretItem& item) {
    SpawnRequest request;
    request.program = "/usr/bin/security";
    request.arguments = {std::string(action), "-a", std::string(item.account), "-s",
                         std::string(item.service)};
    return request;
}

} // namespace

std::optional<std::string> read_secret(const SecretItem& item) {
    auto request = security("find-generic-password", item);
    request.arguments.push_back("-w");
    auto run = run_process_capture(request, {}, kToolTimeout);
    if (!run || run->exit_status != 0) {
        return std::nullopt;
    }
    return std::move(run->standard_output);
}

void store_secret(const SecretItem& item, std::string_view secret) {
    // `security` takes a password only as the value of -w or, with -w last
    // and bare, from its prompt: it asks twice ("password data for new item",
    // "retype password") through readpassphrase, which reads /dev/tty when
    // there is one and standard input otherwise. A session of its own leaves
    // the child without a terminal, so both answers come from the pipe.
    auto request = security("add-generic-password", item);
    request.arguments.insert(request.arguments.begin() + 1, "-U");
    request.arguments.push_back("-w");
    request.new_session = true;
    std::string answers;
    answers.append(secret).append("\n").append(secret).append("\n");
    // Unreported by contract: a refused store shows as no token at the next
    // read.
    (void)run_process_capture(request, answers, kToolTimeout);
}

void delete_secret(const SecretItem& item) {
    // Unreported by contract: an item that is not there is what was wanted.
    (void)run_process_capture(security("delete-generic-password", item), {}, kToolTimeout);
}

std::string_view secret_store_name() {
    return "macOS Keychain";
}

} // namespace varnis::platform
