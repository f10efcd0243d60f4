#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_message.h"

namespace varnis {

// A version of the Semantic Versioning 2.0.0 form
// MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
    std::string build;

    bool operator==(const SemanticVersion&) const = default;
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
// Fails with "invalid semantic version \"TEXT\"".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// "1.0.0", "1.2.3-rc.1+build.5".
std::string to_string(const SemanticVersion& version);

// Precedence: numbers, then a release above its pre-releases, then the
// pre-release identifiers in order; build metadata is not compared.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

} // namespace varnis
