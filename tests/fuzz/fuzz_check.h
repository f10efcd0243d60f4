#pragma once

#include <cstdlib>

namespace varnis::fuzz {

// A property every input must keep; libFuzzer reports the abort with the
// input that broke it.
inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace varnis::fuzz
