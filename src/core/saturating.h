#pragma once

#include <concepts>
#include <limits>

namespace varnis {

// Sizes come from manifests and disks the launcher does not control: a total
// that wrapped round would read as small and pass every check it should fail.
template <std::unsigned_integral T> constexpr T saturating_add(T a, T b) {
    return b > std::numeric_limits<T>::max() - a ? std::numeric_limits<T>::max() : a + b;
}

} // namespace varnis
