#pragma once

#include <memory>
#include <vector>

#include "support/sandbox.h"

namespace varnis::test {

// Removes the proxy variables for the scope, so requests to loopback go
// straight to the test server whatever the machine's settings are.
class DirectConnectionEnv {
public:
    DirectConnectionEnv();

private:
    std::vector<std::unique_ptr<ScopedEnv>> variables_;
};

} // namespace varnis::test
