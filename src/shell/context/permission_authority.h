#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error_message.h"
#include "shell/context/app_config.h"

namespace varnis {

// Built-in commands of the shell are addressed "plugin:" + module + "|" +
// command; every other name is one of the launcher's own commands, which
// never consult the authority.
bool is_builtin_command(std::string_view name);

// "Command {} not allowed by ACL".
std::string not_allowed_by_acl_text(std::string_view key);

// Admits a built-in command only when one of its grant records matches the
// calling window's label and the calling page's origin.
class PermissionAuthority {
public:
    PermissionAuthority() = default;
    // `granted` must be sorted by key, as the generator writes it.
    explicit PermissionAuthority(std::span<const GrantEntry> granted) : granted_(granted) {}

    Result<void> check(std::string_view key, std::string_view window_label,
                       ExecutionContext origin) const;

    std::span<const GrantEntry> granted() const { return granted_; }

private:
    std::span<const GrantEntry> granted_;
};

} // namespace varnis
