/*
 * Declares the semantic version record with its parser and printer.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_message.h"

namespace varnis {

// major.minor.patch with optional pre-release and build parts.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    // Compares all five fields, so "1.0.0+a" and "1.0.0+b" are unequal.
    bool operator==(const SemanticVersion&) const = default;
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

// "1.0.0", "1.2.3-rc.1+build.5".
std::string to_string(const SemanticVersion& version);

} // namespace varnis
