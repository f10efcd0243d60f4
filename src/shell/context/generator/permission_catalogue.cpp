/*
 * Reads the permission catalogue, checks it, and turns the grant file into the set of command keys
 * the page may call. PermissionResolver indexes modules by name. It expands a reference either to
 * an allow or deny of a single command, or, recursively, to a named set. check_catalogue runs it
 * over every module's "default" set. check_grant runs it over the grant's references and then
 * removes every denied key. The resolver keeps pointers into the module vector, which must
 * therefore outlive it unchanged.
 */
#include "shell/context/generator/permission_catalogue.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace varnis::generator {

namespace {

// Builds the key the shell checks at run time. For example, module "core:window" with command
// "close" gives "plugin:window|close"; any other module name is kept whole.
std::string command_key(const std::string& module, const std::string& command) {
    const std::string_view short_name = std::string_view(module).starts_with("core:")
                                            ? std::string_view(module).substr(5)
                                            : std::string_view(module);
    return fmt::format("plugin:{}|{}", short_name, command);
}

} // namespace

// For example, allow with "set_title" gives "allow-set-title".
std::string permission_name(bool allow, const std::string& command) {
    std::string name = (allow ? "allow-" : "deny-") + command;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Stores addresses of the vector's elements; emplace keeps the first module when a name repeats.
PermissionResolver::PermissionResolver(const std::vector<Module>& modules) {
    for (const auto& module : modules) {
        modules_.emplace(module.name, &module);
    }
}

Result<void> PermissionResolver::resolve(const std::string& module, const std::string& reference,
                                         std::set<std::string>& allowed,
                                         std::set<std::string>& denied, int depth) const {
    // Depth starts at 0 at the caller and grows by one per nested set, so a cycle of sets ends
    // here instead of recursing without end.
    if (depth > 16) {
        return fail("permission sets nest too deeply at {}", reference);
    }
    std::string owner = module;
    std::string name = reference;
    // The last colon splits owner from name, so "core:window:allow-close" gives owner
    // "core:window" and name "allow-close". Without a colon, the reference belongs to `module`.
    if (const auto colon = reference.rfind(':'); colon != std::string::npos) {
        owner = reference.substr(0, colon);
        name = reference.substr(colon + 1);
    }
    const auto found = modules_.find(owner);
    if (found == modules_.end()) {
        return fail("unknown permission module in {}", reference);
    }
    const Module& target = *found->second;
    for (const auto& command : target.commands) {
        for (const bool allow : {true, false}) {
            // A command's permission name is tried before any set of the same name, and allow
            // before deny.
            if (permission_name(allow, command) == name) {
                (allow ? allowed : denied).insert(command_key(target.name, command));
                return {};
            }
        }
    }
    const auto set = target.sets.find(name);
    if (set == target.sets.end()) {
        return fail("unknown permission {}:{}", target.name, name);
    }
    for (const auto& item : set->second) {
        // Items inside a set resolve relative to the set's own module, so bare names there mean
        // that module's commands.
        VARNIS_TRY(resolve(target.name, item, allowed, denied, depth + 1));
    }
    return {};
}

Result<std::vector<Module>> read_catalogue(const Json& json) {
    std::vector<Module> modules;
    if (!json.contains("modules") || !json["modules"].is_array()) {
        return fail("permissions/catalogue.json: missing \"modules\"");
    }
    for (const auto& item : json["modules"]) {
        ConfigReader reader(item, "permission module");
        Module module;
        module.name = reader.text("name");
        module.commands = reader.texts("commands");
        // Only the "default" set is read, so every module has exactly that one set.
        module.sets["default"] = reader.texts("default");
        VARNIS_TRY(reader.done());
        modules.push_back(std::move(module));
    }
    return modules;
}

Result<void> check_catalogue(const std::vector<Module>& modules) {
    std::set<std::string> names;
    for (const auto& module : modules) {
        const std::set<std::string> unique(module.commands.begin(), module.commands.end());
        // The duplicate-command test runs first; names.insert fails on a second module with the
        // same name.
        if (unique.size() != module.commands.size() || !names.insert(module.name).second) {
            return fail("permission module {} is listed twice or repeats a command", module.name);
        }
    }
    // Every set must resolve, granted or not.
    const PermissionResolver resolver(modules);
    for (const auto& module : modules) {
        std::set<std::string> allowed;
        std::set<std::string> denied;
        VARNIS_TRY(resolver.resolve(module.name, "default", allowed, denied));
    }
    return {};
}

Result<Capability> check_grant(const GrantFile& grant, const PermissionResolver& resolver) {
    // Remote pages would need address patterns this shell does not check.
    if (!grant.local || !grant.remote.empty()) {
        return fail("permissions/main.json: only grants for local pages are supported");
    }
    Capability capability{.windows = grant.windows, .webviews = grant.webviews, .allowed = {}};
    std::set<std::string> denied;
    for (const auto& reference : grant.permissions) {
        // References start from module "", so a bare name fails unless some module is named "";
        // grants must write "module:name".
        VARNIS_TRY(resolver.resolve("", reference, capability.allowed, denied));
    }
    // A denial outweighs any grant of the same command.
    for (const auto& key : denied) {
        capability.allowed.erase(key);
    }
    // Fails when denials leave nothing allowed, or when no window is listed.
    if (capability.allowed.empty() || capability.windows.empty()) {
        return fail("permissions/main.json grants nothing");
    }
    return capability;
}

} // namespace varnis::generator
