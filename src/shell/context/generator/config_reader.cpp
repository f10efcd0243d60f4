/*
 * Reads the generator's JSON configuration files into plain settings structs. Each ConfigReader
 * wraps a single object; its getters record the first problem and return defaults from then on, so
 * callers read every field and then call done once. read_application nests readers on sub-objects
 * and checks their done results in reading order, so the earliest problem is the one reported.
 */
#include "shell/context/generator/config_reader.h"

#include <fstream>

#include <fmt/format.h>

namespace varnis::generator {

Result<Json> load_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    // A missing or unreadable file fails here, before any parsing.
    if (!in) {
        return fail("cannot read {}", path.string());
    }
    try {
        return Json::parse(in);
    } catch (const Json::exception& ex) {
        return fail("{}: {}", path.string(), ex.what());
    }
}

ConfigReader::ConfigReader(const Json& object, std::string where)
    : object_(object), where_(std::move(where)) {
    // Recording this now makes every later find return nullptr, so each getter of this reader
    // yields its default.
    if (!object_.is_object()) {
        error_ = fmt::format("{} is not an object", where_);
    }
}

std::string ConfigReader::text(const char* key) {
    // Required: an absent key is recorded as missing and yields an empty string.
    const Json* value = find(key, false);
    if (value != nullptr && !value->is_string()) {
        wrong(key, "a string");
        return {};
    }
    return value ? value->get<std::string>() : std::string();
}

int ConfigReader::integer(const char* key) {
    return required<int>(key, &Json::is_number_integer, "an integer");
}

std::optional<int> ConfigReader::optional_integer(const char* key) {
    return optional<int>(key, &Json::is_number_integer, "an integer");
}

bool ConfigReader::boolean(const char* key) {
    return required<bool>(key, &Json::is_boolean, "a boolean");
}

std::optional<bool> ConfigReader::optional_boolean(const char* key) {
    return optional<bool>(key, &Json::is_boolean, "a boolean");
}

template <typename T>
std::optional<T> ConfigReader::optional(const char* key, TypeTest is_type, const char* expected) {
    const Json* value = find(key, true);
    // Null is treated like absence, so "x": null reads as not given.
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!(value->*is_type)()) {
        wrong(key, expected);
        return std::nullopt;
    }
    return value->get<T>();
}

template <typename T>
T ConfigReader::required(const char* key, TypeTest is_type, const char* expected) {
    const auto value = optional<T>(key, is_type, expected);
    // An absent or null key is reported as "must be <type>", not as missing. A wrong type was
    // already recorded by optional. T{} is returned so that reading can go on.
    if (!value && !error_) {
        wrong(key, expected);
    }
    return value.value_or(T{});
}

std::vector<std::string> ConfigReader::texts(const char* key) {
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
            // One non-string element discards the strings read so far, and the result is an empty
            // list.
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

const Json& ConfigReader::object(const char* key) {
    // Static, so the returned reference outlives the call; nested readers keep a reference to
    // whatever this returns. An absent key is still recorded as missing on this reader.
    static const Json kEmpty = Json::object();
    const Json* value = find(key, false);
    return value ? *value : kEmpty;
}

Result<void> ConfigReader::done() const {
    if (error_) {
        return fail(*error_);
    }
    return {};
}

const Json* ConfigReader::find(const char* key, bool may_be_absent) {
    // After the first problem no lookup is done, so later getters neither read nor record
    // anything.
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

void ConfigReader::wrong(const char* key, const char* expected) {
    if (!error_) {
        error_ = fmt::format("{}: \"{}\" must be {}", where_, key, expected);
    }
}

Result<WindowSettings> read_window(const Json& json) {
    ConfigReader window(json, "window");
    WindowSettings settings;
    settings.label = window.text("label");
    settings.url = window.text("url");
    settings.title = window.text("title");
    settings.width = window.integer("width");
    settings.height = window.integer("height");
    // Pushed in table order, so bounds[i] and flags[i] line up with kWindowBounds[i] and
    // kWindowFlags[i].
    for (const auto& [field, key] : kWindowBounds) {
        settings.bounds.push_back(window.optional_integer(key));
    }
    for (const auto& [field, key] : kWindowFlags) {
        settings.flags.push_back(window.boolean(key));
    }
    settings.devtools = window.optional_boolean("devtools");
    VARNIS_TRY(window.done());
    return settings;
}

Result<ApplicationSettings> read_application(const Json& json) {
    ConfigReader root(json, "application.json");
    ApplicationSettings settings;
    settings.product_name = root.text("productName");
    settings.version = root.text("version");
    settings.identifier = root.text("identifier");
    ConfigReader package(root.object("package"), "package");
    settings.authors = package.text("authors");
    settings.description = package.text("description");
    settings.package_name = package.text("packageName");
    ConfigReader build(root.object("build"), "build");
    settings.frontend_dist = build.text("frontendDist");
    ConfigReader app(root.object("app"), "app");
    settings.private_api = app.boolean("macOSPrivateApi");
    settings.global_object = app.boolean("withGlobalShellObject");
    ConfigReader security(app.object("security"), "app.security");
    // Kept as raw JSON; check_context later requires it to be a string or null.
    settings.csp = security.object("csp");
    settings.freeze = security.boolean("freezePrototype");
    ConfigReader asset_protocol(security.object("assetProtocol"), "app.security.assetProtocol");
    settings.asset_protocol_enabled = asset_protocol.boolean("enable");
    ConfigReader bundle(root.object("bundle"), "bundle");
    settings.icons = bundle.texts("icon");
    ConfigReader plugins(root.object("plugins"), "plugins");
    ConfigReader updater(plugins.object("updater"), "plugins.updater");
    settings.endpoint_path = updater.text("endpointPath");
    // The first problem in reading order is the one reported.
    for (const ConfigReader* reader :
         {&root, &package, &build, &app, &security, &asset_protocol, &bundle, &plugins, &updater}) {
        VARNIS_TRY(reader->done());
    }
    // Reached only after every reader has passed, so "app" exists here. A missing "windows"
    // becomes an empty array, which check_context rejects.
    settings.windows = root.object("app").value("windows", Json::array());
    return settings;
}

Result<GrantFile> read_grant_file(const Json& json) {
    ConfigReader reader(json, "permissions/main.json");
    GrantFile grant;
    grant.windows = reader.texts("windows");
    grant.webviews = reader.texts("webviews");
    // Every key of the grant file is required; an absent list is recorded as missing.
    grant.local = reader.boolean("local");
    grant.remote = reader.texts("remote");
    grant.permissions = reader.texts("permissions");
    VARNIS_TRY(reader.done());
    return grant;
}

} // namespace varnis::generator
