/*
 * Parses, prints and orders versions of the form MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]. Parsing
 * works from the right: build metadata after the first '+', then the pre-release after the first
 * '-' of what remains, then exactly three dot-separated numbers. to_string rebuilds the text from
 * the fields. compare_precedence orders by the three numbers, then puts a release above its
 * pre-releases, then compares pre-release identifiers one by one and ignores build metadata.
 */
#include "core/semantic_version.h"

#include "core/decimal_number.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace varnis {

namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// No leading zero, unless the number is 0.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    // "01" is refused and "0" passes; any other text goes to parse_decimal.
    if (text.size() > 1 && text[0] == '0') {
        return std::nullopt;
    }
    return parse_decimal(text);
}

// Dot-separated identifiers, none empty; numeric pre-release identifiers
// must not have leading zeros.
std::optional<std::vector<std::string>> split_identifiers(std::string_view text,
                                                          bool numeric_rule) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part catches a leading, trailing or doubled dot, as in "rc..1".
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return std::nullopt;
        }
        // Only all-digit identifiers are checked: "01" fails, but "0a" passes. Build identifiers
        // are parsed with numeric_rule false, so "+001" is accepted.
        if (numeric_rule && is_decimal_digits(part) && part.size() > 1 && part[0] == '0') {
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

} // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    // Captures the whole input before text is narrowed, so the message shows what the caller
    // passed.
    const auto invalid = [original = text] {
        return fail("invalid semantic version \"{}\"", original);
    };
    SemanticVersion version;
    // The first '+' splits off the build, so "1.0.0+a+b" tries "a+b" and fails, because '+' is not
    // an identifier character.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        if (!split_identifiers(text.substr(plus + 1), false)) {
            return invalid();
        }
        // Build metadata is kept as its raw text; the split only validates it.
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    // Runs after the build is cut off, so a '-' inside the build is not taken as a pre-release.
    // The first '-' wins: "1.0.0-rc-1" has the single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        auto prerelease = split_identifiers(text.substr(dash + 1), true);
        if (!prerelease) {
            return invalid();
        }
        version.prerelease = std::move(*prerelease);
        text = text.substr(0, dash);
    }
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        // Major and minor end at a dot and patch takes the rest, so "1.2" fails when no dot
        // follows the minor number.
        const std::size_t dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) {
            return invalid();
        }
        const auto number = parse_number(text.substr(0, dot));
        if (!number) {
            return invalid();
        }
        *fields[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

std::string to_string(const SemanticVersion& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.prerelease.empty()) {
        text += fmt::format("-{}", fmt::join(version.prerelease, "."));
    }
    if (!version.build.empty()) {
        text += '+';
        text += version.build;
    }
    return text;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order =
            std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // A release ranks above any of its pre-releases.
        return a.prerelease.empty() <=> b.prerelease.empty();
    }
    const std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const bool x_numeric = is_decimal_digits(x);
        const bool y_numeric = is_decimal_digits(y);
        if (x_numeric && y_numeric) {
            // Equal-length digit strings without leading zeros compare as
            // numbers; a longer one is larger. No overflow either way.
            if (const auto order = x.size() <=> y.size(); order != 0) {
                return order;
            }
            if (const int c = x.compare(y); c != 0) {
                return c <=> 0;
            }
        } else if (x_numeric != y_numeric) {
            // Numeric identifiers rank below alphanumeric ones.
            return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (const int c = x.compare(y); c != 0) {
            return c <=> 0;
        }
    }
    // When all shared identifiers are equal, the longer list ranks higher: "alpha" < "alpha.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace varnis
