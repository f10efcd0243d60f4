#include "shell/context/generator/context_writer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/context/generator/cpp_literal.h"
#include "shell/context/generator/png_rgba.h"

namespace varnis::generator {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

Result<Json> load_json(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        return fail("cannot read {}", path.string());
    }
    try {
        return Json::parse(in);
    } catch (const Json::exception& ex) {
        return fail("{}: {}", path.string(), ex.what());
    }
}

// Reads typed members of one configuration object, remembering the first
// problem so a reader checks once at the end.
class Reader {
public:
    Reader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) {
            error_ = fmt::format("{} is not an object", where_);
        }
    }

    std::string text(const char* key) {
        const Json* value = find(key, false);
        if (value != nullptr && !value->is_string()) {
            wrong(key, "a string");
            return {};
        }
        return value ? value->get<std::string>() : std::string();
    }
    int integer(const char* key) {
        const auto value = optional_integer(key);
        if (!value && !error_) {
            wrong(key, "an integer");
        }
        return value.value_or(0);
    }
    std::optional<int> optional_integer(const char* key) {
        const Json* value = find(key, true);
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        if (!value->is_number_integer()) {
            wrong(key, "an integer");
            return std::nullopt;
        }
        return value->get<int>();
    }
    bool boolean(const char* key) {
        const auto value = optional_boolean(key);
        if (!value && !error_) {
            wrong(key, "a boolean");
        }
        return value.value_or(false);
    }
    std::optional<bool> optional_boolean(const char* key) {
        const Json* value = find(key, true);
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        if (!value->is_boolean()) {
            wrong(key, "a boolean");
            return std::nullopt;
        }
        return value->get<bool>();
    }
    std::vector<std::string> texts(const char* key) {
        std::vector<std::string> out;
        const Json* value = find(key, false);
        if (value == nullptr) {
            return out;
        }
        if (!value->is_array()) {
            wrong(key, "an array of strings");
            return out;
        }
        for (const auto& item : *value) {
            if (!item.is_string()) {
                wrong(key, "an array of strings");
                return {};
            }
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    const Json& object(const char* key) {
        static const Json kEmpty = Json::object();
        const Json* value = find(key, false);
        return value ? *value : kEmpty;
    }

    Result<void> done() const {
        if (error_) {
            return fail(*error_);
        }
        return {};
    }

private:
    const Json* find(const char* key, bool may_be_absent) {
        if (error_) {
            return nullptr;
        }
        const auto it = object_.find(key);
        if (it == object_.end()) {
            if (!may_be_absent) {
                error_ = fmt::format("{}: missing \"{}\"", where_, key);
            }
            return nullptr;
        }
        return &*it;
    }
    void wrong(const char* key, const char* expected) {
        if (!error_) {
            error_ = fmt::format("{}: \"{}\" must be {}", where_, key, expected);
        }
    }

    const Json& object_;
    std::string where_;
    std::optional<std::string> error_;
};

std::string optional_int(std::optional<int> value) {
    return value ? fmt::format("{}", *value) : "std::nullopt";
}

std::string optional_bool(std::optional<bool> value) {
    return value ? (*value ? "true" : "false") : "std::nullopt";
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

std::string span_of(const std::string& array_name, std::size_t size) {
    return size == 0 ? "{}" : array_name;
}

std::string string_view_array(std::ostringstream& out, const std::string& name,
                              const std::vector<std::string>& items) {
    if (items.empty()) {
        return "{}";
    }
    out << "constexpr std::string_view " << name << "[] = {";
    for (const auto& item : items) {
        out << "\n    " << cpp_string_view(item) << ",";
    }
    out << "\n};\n";
    return name;
}

// A member of the generated WindowConfig and the configuration key it comes
// from.
struct WindowField {
    const char* field;
    const char* key;
};

constexpr WindowField kWindowBounds[] = {{"min_width", "minWidth"},
                                         {"min_height", "minHeight"},
                                         {"max_width", "maxWidth"},
                                         {"max_height", "maxHeight"},
                                         {"x", "x"},
                                         {"y", "y"}};

constexpr WindowField kWindowFlags[] = {{"center", "center"},
                                        {"resizable", "resizable"},
                                        {"maximizable", "maximizable"},
                                        {"minimizable", "minimizable"},
                                        {"closable", "closable"},
                                        {"fullscreen", "fullscreen"},
                                        {"maximized", "maximized"},
                                        {"visible", "visible"},
                                        {"focus", "focus"},
                                        {"focusable", "focusable"},
                                        {"decorations", "decorations"},
                                        {"transparent", "transparent"},
                                        {"shadow", "shadow"},
                                        {"always_on_top", "alwaysOnTop"},
                                        {"always_on_bottom", "alwaysOnBottom"},
                                        {"visible_on_all_workspaces", "visibleOnAllWorkspaces"},
                                        {"content_protected", "contentProtected"},
                                        {"skip_taskbar", "skipTaskbar"},
                                        {"drag_drop_enabled", "dragDropEnabled"},
                                        {"accept_first_mouse", "acceptFirstMouse"},
                                        {"incognito", "incognito"},
                                        {"zoom_hotkeys_enabled", "zoomHotkeysEnabled"},
                                        {"javascript_disabled", "javascriptDisabled"}};

struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    // In the order of kWindowBounds and kWindowFlags.
    std::vector<std::optional<int>> bounds;
    std::vector<bool> flags;
    std::optional<bool> devtools;
};

Result<WindowSettings> read_window(const Json& json) {
    Reader window(json, "window");
    WindowSettings settings;
    settings.label = window.text("label");
    settings.url = window.text("url");
    settings.title = window.text("title");
    settings.width = window.integer("width");
    settings.height = window.integer("height");
    for (const auto& [field, key] : kWindowBounds) {
        settings.bounds.push_back(window.optional_integer(key));
    }
    for (const auto& [field, key] : kWindowFlags) {
        settings.flags.push_back(window.boolean(key));
    }
    settings.devtools = window.optional_boolean("devtools");
    if (auto done = window.done(); !done) {
        return std::unexpected(done.error());
    }
    return settings;
}

void write_window(std::ostringstream& out, const WindowSettings& window) {
    out << "constexpr WindowConfig kWindows[] = {{\n"
        << "    .label = " << cpp_string_view(window.label) << ",\n"
        << "    .url = " << cpp_string_view(window.url) << ",\n"
        << "    .title = " << cpp_string_view(window.title) << ",\n";
    out << fmt::format("    .width = {},\n    .height = {},\n", window.width, window.height);
    for (std::size_t i = 0; i < std::size(kWindowBounds); ++i) {
        out << fmt::format("    .{} = {},\n", kWindowBounds[i].field,
                           optional_int(window.bounds[i]));
    }
    for (std::size_t i = 0; i < std::size(kWindowFlags); ++i) {
        out << fmt::format("    .{} = {},\n", kWindowFlags[i].field, flag(window.flags[i]));
    }
    out << "    .devtools = " << optional_bool(window.devtools) << ",\n}};\n\n";
}

// The catalogue as read: per module its commands and its permission sets.
struct Module {
    std::string name;
    std::vector<std::string> commands;
    std::map<std::string, std::vector<std::string>> sets;
};

std::string permission_name(bool allow, const std::string& command) {
    std::string name = (allow ? "allow-" : "deny-") + command;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string command_key(const std::string& module, const std::string& command) {
    const std::string_view short_name = std::string_view(module).starts_with("core:")
                                            ? std::string_view(module).substr(5)
                                            : std::string_view(module);
    return fmt::format("plugin:{}|{}", short_name, command);
}

class PermissionResolver {
public:
    explicit PermissionResolver(const std::vector<Module>& modules) {
        for (const auto& module : modules) {
            modules_.emplace(module.name, &module);
        }
    }

    // Adds to `allowed`/`denied` the command keys a reference stands for:
    // "allow-x" or a set name inside `module`, "module:name" anywhere.
    Result<void> resolve(const std::string& module, const std::string& reference,
                         std::set<std::string>& allowed, std::set<std::string>& denied,
                         int depth = 0) const {
        if (depth > 16) {
            return fail("permission sets nest too deeply at {}", reference);
        }
        std::string owner = module;
        std::string name = reference;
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
            if (auto ok = resolve(target.name, item, allowed, denied, depth + 1); !ok) {
                return ok;
            }
        }
        return {};
    }

private:
    std::map<std::string, const Module*> modules_;
};

Result<std::vector<Module>> read_catalogue(const Json& json) {
    std::vector<Module> modules;
    if (!json.contains("modules") || !json["modules"].is_array()) {
        return fail("permissions/catalogue.json: missing \"modules\"");
    }
    for (const auto& item : json["modules"]) {
        Reader reader(item, "permission module");
        Module module;
        module.name = reader.text("name");
        module.commands = reader.texts("commands");
        module.sets["default"] = reader.texts("default");
        if (auto done = reader.done(); !done) {
            return std::unexpected(done.error());
        }
        modules.push_back(std::move(module));
    }
    return modules;
}

Result<void> check_catalogue(const std::vector<Module>& modules) {
    std::set<std::string> names;
    for (const auto& module : modules) {
        const std::set<std::string> unique(module.commands.begin(), module.commands.end());
        if (unique.size() != module.commands.size() || !names.insert(module.name).second) {
            return fail("permission module {} is listed twice or repeats a command", module.name);
        }
    }
    // Every set must resolve, granted or not.
    const PermissionResolver resolver(modules);
    for (const auto& module : modules) {
        std::set<std::string> allowed;
        std::set<std::string> denied;
        if (auto ok = resolver.resolve(module.name, "default", allowed, denied); !ok) {
            return ok;
        }
    }
    return {};
}

void write_catalogue(std::ostringstream& out, const std::vector<Module>& modules) {
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const Module& module = modules[m];
        if (!module.commands.empty()) {
            out << "constexpr Permission kPermissions" << m << "[] = {\n";
            for (const auto& command : module.commands) {
                for (const bool allow : {true, false}) {
                    out << fmt::format("    {{{}, {}, {}}},\n",
                                       cpp_string_view(permission_name(allow, command)),
                                       cpp_string_view(command), flag(allow));
                }
            }
            out << "};\n";
        }
        const std::string members =
            string_view_array(out, fmt::format("kDefaultSet{}", m), module.sets.at("default"));
        out << "constexpr PermissionSet kSets" << m << "[] = {{" << cpp_string_view("default")
            << ", " << members << "}};\n";
    }
    out << "constexpr PermissionModule kCatalogue[] = {\n";
    for (std::size_t m = 0; m < modules.size(); ++m) {
        out << fmt::format("    {{{}, {}, kSets{}}},\n", cpp_string_view(modules[m].name),
                           span_of(fmt::format("kPermissions{}", m), modules[m].commands.size()),
                           m);
    }
    out << "};\n\n";
}

// permissions/main.json as read.
struct GrantFile {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote;
    std::vector<std::string> permissions;
};

Result<GrantFile> read_grant_file(const Json& json) {
    Reader reader(json, "permissions/main.json");
    GrantFile grant;
    grant.windows = reader.texts("windows");
    grant.webviews = reader.texts("webviews");
    grant.local = reader.boolean("local");
    grant.remote = reader.texts("remote");
    grant.permissions = reader.texts("permissions");
    if (auto done = reader.done(); !done) {
        return std::unexpected(done.error());
    }
    return grant;
}

struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::set<std::string> allowed;
};

Result<Capability> check_grant(const GrantFile& grant, const PermissionResolver& resolver) {
    // Remote pages would need address patterns this shell does not check.
    if (!grant.local || !grant.remote.empty()) {
        return fail("permissions/main.json: only grants for local pages are supported");
    }
    Capability capability{.windows = grant.windows, .webviews = grant.webviews, .allowed = {}};
    std::set<std::string> denied;
    for (const auto& reference : grant.permissions) {
        if (auto ok = resolver.resolve("", reference, capability.allowed, denied); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // A denial outweighs any grant of the same command.
    for (const auto& key : denied) {
        capability.allowed.erase(key);
    }
    if (capability.allowed.empty() || capability.windows.empty()) {
        return fail("permissions/main.json grants nothing");
    }
    return capability;
}

void write_grants(std::ostringstream& out, const Capability& capability) {
    const std::string windows = string_view_array(out, "kGrantWindows", capability.windows);
    const std::string webviews = string_view_array(out, "kGrantWebviews", capability.webviews);
    out << "constexpr GrantRecord kGrantRecords[] = {{" << windows << ", " << webviews
        << ", ExecutionContext::Local}};\n\n"
        << "constexpr GrantEntry kGranted[] = {\n";
    // std::set keeps the keys sorted, as the authority's lookup needs.
    for (const auto& key : capability.allowed) {
        out << "    {" << cpp_string_view(key) << ", kGrantRecords},\n";
    }
    out << "};\n\n";
}

Result<void> check_pubkey(const std::string& pubkey) {
    if (pubkey.size() != 140 || !pubkey.ends_with("==")) {
        return fail("the updater public key must be 140 characters of Base64 ending in \"==\"");
    }
    std::string file(105, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(file.data()),
                                        reinterpret_cast<const unsigned char*>(pubkey.data()), 140);
    // EVP_DecodeBlock counts the padding bytes as output.
    if (decoded != 105) {
        return fail("the updater public key is not Base64");
    }
    file.resize(103);
    const auto newline = file.find('\n');
    if (newline != 45 || !file.starts_with("untrusted comment: ") || file.back() != '\n') {
        return fail("the updater public key is not a minisign public-key file");
    }
    const std::string key_line = file.substr(46, 56);
    std::string key(43, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(key_line.data()), 56) != 42 ||
        !key.starts_with("Ed")) {
        return fail("the updater public key does not hold an Ed25519 key");
    }
    return {};
}

// application.json as read.
struct ApplicationSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string authors;
    std::string description;
    std::string package_name;
    std::string frontend_dist;
    bool private_api = false;
    bool global_object = false;
    Json csp;
    bool freeze = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> icons;
    std::string endpoint_path;
    Json windows;
};

Result<ApplicationSettings> read_application(const Json& json) {
    Reader root(json, "application.json");
    ApplicationSettings settings;
    settings.product_name = root.text("productName");
    settings.version = root.text("version");
    settings.identifier = root.text("identifier");
    Reader package(root.object("package"), "package");
    settings.authors = package.text("authors");
    settings.description = package.text("description");
    settings.package_name = package.text("packageName");
    Reader build(root.object("build"), "build");
    settings.frontend_dist = build.text("frontendDist");
    Reader app(root.object("app"), "app");
    settings.private_api = app.boolean("macOSPrivateApi");
    settings.global_object = app.boolean("withGlobalShellObject");
    Reader security(app.object("security"), "app.security");
    settings.csp = security.object("csp");
    settings.freeze = security.boolean("freezePrototype");
    Reader asset_protocol(security.object("assetProtocol"), "app.security.assetProtocol");
    settings.asset_protocol_enabled = asset_protocol.boolean("enable");
    Reader bundle(root.object("bundle"), "bundle");
    settings.icons = bundle.texts("icon");
    Reader plugins(root.object("plugins"), "plugins");
    Reader updater(plugins.object("updater"), "plugins.updater");
    settings.endpoint_path = updater.text("endpointPath");
    for (const Reader* reader :
         {&root, &package, &build, &app, &security, &asset_protocol, &bundle, &plugins, &updater}) {
        if (auto done = reader->done(); !done) {
            return std::unexpected(done.error());
        }
    }
    settings.windows = root.object("app").value("windows", Json::array());
    return settings;
}

// Everything the context is made of, as the configuration states it.
struct ContextInput {
    ApplicationSettings application;
    // The first configured window; there must be exactly one.
    std::optional<WindowSettings> window;
    std::optional<RgbaImage> icon;
    std::vector<Module> modules;
    GrantFile grant;
};

Result<ContextInput> read_context(const ContextOptions& options) {
    auto application_json = load_json(options.config_dir / "application.json");
    if (!application_json) {
        return std::unexpected(application_json.error());
    }
    auto catalogue_json = load_json(options.config_dir / "permissions" / "catalogue.json");
    if (!catalogue_json) {
        return std::unexpected(catalogue_json.error());
    }
    auto grant_json = load_json(options.config_dir / "permissions" / "main.json");
    if (!grant_json) {
        return std::unexpected(grant_json.error());
    }
    ContextInput input;
    auto application = read_application(*application_json);
    if (!application) {
        return std::unexpected(application.error());
    }
    input.application = std::move(*application);
    const Json& windows = input.application.windows;
    if (windows.is_array() && !windows.empty()) {
        auto window = read_window(windows.front());
        if (!window) {
            return std::unexpected(window.error());
        }
        input.window = std::move(*window);
    }
    if (!input.application.icons.empty()) {
        auto icon = decode_png_rgba(options.config_dir / input.application.icons.front());
        if (!icon) {
            return std::unexpected(icon.error());
        }
        input.icon = std::move(*icon);
    }
    auto modules = read_catalogue(*catalogue_json);
    if (!modules) {
        return std::unexpected(modules.error());
    }
    input.modules = std::move(*modules);
    auto grant = read_grant_file(*grant_json);
    if (!grant) {
        return std::unexpected(grant.error());
    }
    input.grant = std::move(*grant);
    return input;
}

// The checked context, ready to be written out.
struct ContextPlan {
    ContextInput input;
    Capability capability;
    std::string updater_endpoint;
    std::string updater_pubkey;
};

Result<ContextPlan> check_context(ContextInput input, const ContextOptions& options) {
    if (options.update_host.empty() ||
        options.update_host.find_first_of("/?#@ ") != std::string::npos) {
        return fail("the update host must be a bare host name, not \"{}\"", options.update_host);
    }
    if (auto ok = check_pubkey(options.updater_pubkey); !ok) {
        return std::unexpected(ok.error());
    }
    const ApplicationSettings& application = input.application;
    if (!application.csp.is_null() && !application.csp.is_string()) {
        return fail("app.security: \"csp\" must be a string or null");
    }
    if (!application.windows.is_array() || application.windows.size() != 1) {
        return fail("application.json: exactly one window is configured");
    }
    if (application.icons.empty() || !application.endpoint_path.starts_with("/")) {
        return fail("application.json: an icon list and an absolute updater path are needed");
    }
    if (input.icon->width != 32 || input.icon->height != 32) {
        return fail("{} must be 32 x 32 pixels", application.icons.front());
    }
    if (auto ok = check_catalogue(input.modules); !ok) {
        return std::unexpected(ok.error());
    }
    auto capability = check_grant(input.grant, PermissionResolver(input.modules));
    if (!capability) {
        return std::unexpected(capability.error());
    }
    if (input.window->label.empty() || input.window->url.empty()) {
        return fail("window: \"label\" and \"url\" must not be empty");
    }
    std::string endpoint =
        fmt::format("https://{}{}", options.update_host, application.endpoint_path);
    return ContextPlan{.input = std::move(input),
                       .capability = std::move(*capability),
                       .updater_endpoint = std::move(endpoint),
                       .updater_pubkey = options.updater_pubkey};
}

std::string emit_context(const ContextPlan& plan) {
    const ApplicationSettings& application = plan.input.application;
    const RgbaImage& icon = *plan.input.icon;
    std::ostringstream out;
    out << "// Generated by varnis-context-generator from config/; do not edit.\n\n"
        << "#include \"shell/context/app_config.h\"\n\n"
        << "namespace varnis {\n\nnamespace {\n\n";
    write_window(out, *plan.input.window);
    const std::string icon_list = string_view_array(out, "kBundleIcons", application.icons);
    const std::string endpoints =
        string_view_array(out, "kUpdaterEndpoints", {plan.updater_endpoint});
    out << "\n";
    write_catalogue(out, plan.input.modules);
    write_grants(out, plan.capability);

    out << "constexpr std::uint8_t kDefaultWindowIcon[] = {";
    for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(icon.pixels[i]) << ",";
    }
    out << "\n};\n\n";

    out << "constexpr AppConfig kConfig{\n"
        << "    .identity = {" << cpp_string_view(application.product_name) << ", "
        << cpp_string_view(application.version) << ", " << cpp_string_view(application.identifier)
        << "},\n"
        << "    .package = {" << cpp_string_view(application.version) << ", "
        << cpp_string_view(application.authors) << ", " << cpp_string_view(application.description)
        << ", " << cpp_string_view(application.package_name) << "},\n"
        << "    .windows = kWindows,\n"
        << "    .macos_private_api = " << flag(application.private_api) << ",\n"
        << "    .global_shell_object = " << flag(application.global_object) << ",\n"
        << "    .security = {"
        << (application.csp.is_string() ? cpp_string_view(application.csp.get<std::string>())
                                        : "std::nullopt")
        << ", " << flag(application.asset_protocol_enabled) << ", " << flag(application.freeze)
        << "},\n"
        << "    .frontend_dist = " << cpp_string_view(application.frontend_dist) << ",\n"
        << "    .bundle_icons = " << icon_list << ",\n"
        << "    .updater = {" << endpoints << ", " << cpp_string_view(plan.updater_pubkey) << "},\n"
        << "    .permission_catalogue = kCatalogue,\n"
        << "    .granted = kGranted,\n"
        << "    .default_window_icon = {" << icon.width << ", " << icon.height
        << ", kDefaultWindowIcon},\n"
        << "};\n\n"
        << "} // namespace\n\n"
        << "const AppConfig& app_config() {\n    return kConfig;\n}\n\n"
        << "} // namespace varnis\n";
    return out.str();
}

} // namespace

Result<std::string> generate_context(const ContextOptions& options) {
    auto input = read_context(options);
    if (!input) {
        return std::unexpected(input.error());
    }
    auto plan = check_context(std::move(*input), options);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    return emit_context(*plan);
}

} // namespace varnis::generator
