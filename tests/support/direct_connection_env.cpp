/*
 * Removes each of the eight proxy variables, lower and upper case, through its own ScopedEnv, held
 * until the object goes.
 */
#include "support/direct_connection_env.h"

namespace varnis::test {

DirectConnectionEnv::DirectConnectionEnv() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        variables_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
}

} // namespace varnis::test
