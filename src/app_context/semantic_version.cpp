/*
 * Parses and prints semantic versions. The parser splits off the build part at the first "+", then
 * the pre-release at the first "-" of what remains. It reads the rest as three dot-separated
 * numbers, so a "-" inside the build part stays there.
 */
#include "app_context/semantic_version.h"

#include <charconv>

namespace varnis {

namespace {

bool parse_number(std::string_view text, std::uint64_t& value) {
    // Empty and zero-led numbers fail: "0" passes, "01" does not.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    // from_chars rejects a sign and values past the uint64 range; the end check rejects trailing
    // text, so "3.4" as the patch fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated non-empty identifiers; numeric pre-release identifiers have
// no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    // A trailing dot leaves start at the size, giving an empty last part: "rc." fails, as does
    // "rc..1".
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) {
            return false;
        }
        bool numeric = true;
        for (const char c : part) {
            if (!is_identifier_char(c)) {
                return false;
            }
            numeric = numeric && c >= '0' && c <= '9';
        }
        // Only pre-release forbids zero-led numbers: "rc.01" fails there, but "001" is a valid
        // build part.
        if (numeric_rule && numeric && part.size() > 1 && part.front() == '0') {
            return false;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return true;
}

} // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) {
            return fail("invalid semantic version \"{}\"", text);
        }
        core = core.substr(0, plus);
    }
    // "1.0.0-" leaves an empty pre-release, which fails; "1.0.0-rc-1" keeps "rc-1".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) {
            return fail("invalid semantic version \"{}\"", text);
        }
        core = core.substr(0, dash);
    }
    const auto first = core.find('.');
    const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    // Without a second dot, as in "1.2", the version fails before any number is read.
    if (second == std::string_view::npos || !parse_number(core.substr(0, first), version.major) ||
        !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
        !parse_number(core.substr(second + 1), version.patch)) {
        return fail("invalid semantic version \"{}\"", text);
    }
    return version;
}

// Empty parts and their separators are left out, so "1.2.3-rc.1+build.5" prints back unchanged.
std::string to_string(const SemanticVersion& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.pre_release.empty()) {
        text += '-';
        text += version.pre_release;
    }
    if (!version.build.empty()) {
        text += '+';
        text += version.build;
    }
    return text;
}

} // namespace varnis
