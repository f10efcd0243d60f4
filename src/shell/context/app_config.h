#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varnis {

// The application configuration, generated at build time from config/ into
// static data. Nothing here is read at run time.

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
};

struct PackageDescription {
    std::string_view version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// The window keys this shell acts on; the rest of the window table
// (macOS-only or absent keys) stays in config/application.json.
struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    int width = 0;
    int height = 0;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    std::optional<int> x;
    std::optional<int> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool accept_first_mouse = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    std::optional<bool> devtools;
};

struct SecurityConfig {
    // No content security policy is added to served pages when empty.
    std::optional<std::string_view> csp;
    bool asset_protocol_enabled = false;
    bool freeze_prototype = false;
};

struct UpdaterSettings {
    std::span<const std::string_view> endpoints;
    std::string_view pubkey;
};

enum class ExecutionContext { Local, Remote };

// One resolved grant of a built-in command.
struct GrantRecord {
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
    ExecutionContext context = ExecutionContext::Local;
};

// "plugin:" + module + "|" + command, with its grants; sorted by key.
struct GrantEntry {
    std::string_view key;
    std::span<const GrantRecord> records;
};

struct Permission {
    std::string_view name; // "allow-start-dragging"
    std::string_view command;
    bool allow = true;
};

struct PermissionSet {
    std::string_view name;
    std::span<const std::string_view> permissions;
};

struct PermissionModule {
    std::string_view name; // "core:window", "updater"
    std::span<const Permission> permissions;
    std::span<const PermissionSet> sets;
};

struct WindowIconData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppConfig {
    Identity identity;
    PackageDescription package;
    std::span<const WindowConfig> windows;
    bool macos_private_api = false;
    bool global_shell_object = false;
    SecurityConfig security;
    std::string_view frontend_dist;
    std::span<const std::string_view> bundle_icons;
    UpdaterSettings updater;
    std::span<const PermissionModule> permission_catalogue;
    std::span<const GrantEntry> granted;
    WindowIconData default_window_icon;
};

// Defined by the generated source.
const AppConfig& app_config();

} // namespace varnis
