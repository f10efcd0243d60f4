#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_message.h"

namespace varnis::generator {

using Json = nlohmann::json;

Result<Json> load_json(const std::filesystem::path& path);

// Reads typed members of one configuration object, remembering the first
// problem so a reader checks once at the end.
class ConfigReader {
public:
    ConfigReader(const Json& object, std::string where);

    std::string text(const char* key);
    int integer(const char* key);
    std::optional<int> optional_integer(const char* key);
    bool boolean(const char* key);
    std::optional<bool> optional_boolean(const char* key);
    std::vector<std::string> texts(const char* key);
    // An empty object when absent.
    const Json& object(const char* key);

    Result<void> done() const;

private:
    using TypeTest = bool (Json::*)() const noexcept;

    // Absent and null are nullopt; a value of another type is a problem.
    template <typename T>
    std::optional<T> optional(const char* key, TypeTest is_type, const char* expected);
    // Absent, null or of another type is a problem.
    template <typename T> T required(const char* key, TypeTest is_type, const char* expected);
    const Json* find(const char* key, bool may_be_absent);
    void wrong(const char* key, const char* expected);

    const Json& object_;
    std::string where_;
    std::optional<std::string> error_;
};

// A member of the generated WindowConfig and the configuration key it comes
// from.
struct WindowField {
    const char* field;
    const char* key;
};

inline constexpr WindowField kWindowBounds[] = {{"min_width", "minWidth"},
                                                {"min_height", "minHeight"},
                                                {"max_width", "maxWidth"},
                                                {"max_height", "maxHeight"},
                                                {"x", "x"},
                                                {"y", "y"}};

inline constexpr WindowField kWindowFlags[] = {
    {"center", "center"},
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

Result<WindowSettings> read_window(const Json& json);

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

Result<ApplicationSettings> read_application(const Json& json);

// permissions/main.json as read.
struct GrantFile {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote;
    std::vector<std::string> permissions;
};

Result<GrantFile> read_grant_file(const Json& json);

} // namespace varnis::generator
