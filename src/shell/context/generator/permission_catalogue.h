#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/error_message.h"
#include "shell/context/generator/config_reader.h"

namespace varnis::generator {

// The catalogue as read: per module its commands and its permission sets.
struct Module {
    std::string name;
    std::vector<std::string> commands;
    std::map<std::string, std::vector<std::string>> sets;
};

// "allow-x-y" or "deny-x-y" for the command "x_y".
std::string permission_name(bool allow, const std::string& command);

class PermissionResolver {
public:
    explicit PermissionResolver(const std::vector<Module>& modules);

    // Adds to `allowed`/`denied` the command keys a reference stands for:
    // "allow-x" or a set name inside `module`, "module:name" anywhere.
    Result<void> resolve(const std::string& module, const std::string& reference,
                         std::set<std::string>& allowed, std::set<std::string>& denied,
                         int depth = 0) const;

private:
    std::map<std::string, const Module*> modules_;
};

// permissions/catalogue.json
Result<std::vector<Module>> read_catalogue(const Json& json);
Result<void> check_catalogue(const std::vector<Module>& modules);

// What the grant file lets the page call.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::set<std::string> allowed;
};

Result<Capability> check_grant(const GrantFile& grant, const PermissionResolver& resolver);

} // namespace varnis::generator
