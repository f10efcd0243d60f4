/*
 * Decides at run time whether a built-in command may run. The authority binary-searches its sorted
 * grant entries for the command key, then admits the call when a record of that entry has the
 * caller's execution context and a window pattern matching the label. Every other case gives the
 * same "not allowed by ACL" error.
 */
#include "shell/context/permission_authority.h"

#include <fnmatch.h>

#include <algorithm>
#include <string>

namespace varnis {

namespace {

// Window patterns are globs; "main" matches only the label "main".
bool matches(std::string_view pattern, std::string_view label) {
    // With flags 0, '*' and '?' also match '/' and a leading '.', so "*" admits any label.
    return ::fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

} // namespace

bool is_builtin_command(std::string_view name) {
    return name.starts_with("plugin:");
}

std::string not_allowed_by_acl_text(std::string_view key) {
    return fmt::format("Command {} not allowed by ACL", key);
}

Result<void> PermissionAuthority::check(std::string_view key, std::string_view window_label,
                                        ExecutionContext origin) const {
    // lower_bound relies on granted_ being sorted by key; in an unsorted span an existing entry
    // can be missed.
    const auto it = std::lower_bound(
        granted_.begin(), granted_.end(), key,
        [](const GrantEntry& entry, std::string_view wanted) { return entry.key < wanted; });
    if (it != granted_.end() && it->key == key) {
        for (const GrantRecord& record : it->records) {
            if (record.context != origin) {
                continue;
            }
            const bool window_matches = std::any_of(
                record.windows.begin(), record.windows.end(),
                [&](std::string_view pattern) { return matches(pattern, window_label); });
            if (window_matches) {
                return {};
            }
        }
    }
    // Also reached when the key has no entry, so a default-constructed authority with an empty
    // span denies everything.
    return fail(not_allowed_by_acl_text(key));
}

} // namespace varnis
