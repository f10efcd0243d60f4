/*
 * Answers the page's built-in window and app commands from a fixed table keyed by command name.
 * Each entry is a function that gets the window and the application context and returns the reply.
 * run_builtin_command looks the name up, rejects a window command whose label names another
 * window, then runs the entry. Actions reply with JSON null. Queries reply with the value they
 * read, from the window's current status, the main window's configuration or the app's identity.
 */
#include "shell/bridge/builtin_commands.h"

#include <functional>
#include <map>

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

// The references an entry works on. They are held by reference, so a Target is valid only during
// one call of run_builtin_command.
struct Target {
    ShellWindow& window;
    const ApplicationContext& context;
};

using Builtin = std::function<CommandReply(Target&)>;

// size_of and position_of read the same WindowGeometry, so sizes and positions for one side, inner
// or outer, come from one status field.
Json size_of(const WindowGeometry& geometry) {
    return Json{{"width", geometry.width}, {"height", geometry.height}};
}

Json position_of(const WindowGeometry& geometry) {
    return Json{{"x", geometry.x}, {"y", geometry.y}};
}

// Wraps a window-only operation: its return value is dropped and the reply is JSON null.
template <typename F> Builtin action(F body) {
    return [body](Target& target) -> CommandReply {
        body(target.window);
        return nullptr;
    };
}

// Wraps a reader of the target, and whatever it returns is converted to ordered JSON. For example,
// a bool becomes true or false, a string a JSON string, and size_of's object passes through
// unchanged.
template <typename F> Builtin query(F body) {
    return [body](Target& target) -> CommandReply { return Json(body(target)); };
}

// Decides from the status read now: a maximised window is restored, and any other window is
// maximised.
void toggle_maximize(ShellWindow& window) {
    if (window.status().maximized) {
        window.unmaximize();
    } else {
        window.maximize();
    }
}

// Built once on first use and read-only afterwards. The string_view keys point at literals, so
// they stay valid. is_enabled and supports_multiple_windows answer constants, and get_all_windows
// lists only this window's label.
const std::map<std::string_view, Builtin>& builtins() {
    static const std::map<std::string_view, Builtin> table{
        {"plugin:window|minimize", action([](ShellWindow& w) { w.minimize(); })},
        {"plugin:window|maximize", action([](ShellWindow& w) { w.maximize(); })},
        {"plugin:window|unmaximize", action([](ShellWindow& w) { w.unmaximize(); })},
        {"plugin:window|toggle_maximize", action(toggle_maximize)},
        // The drag script's double click; a window that cannot be resized
        // keeps its size.
        {"plugin:window|internal_toggle_maximize",
         [](Target& target) -> CommandReply {
             // Reads the configured main window flags, not the window's live status, so both flags
             // must be set in configuration for the double click to act. Otherwise the reply is
             // still null, not an error.
             const WindowConfig& config = target.context.main_window();
             if (config.resizable && config.maximizable) {
                 toggle_maximize(target.window);
             }
             return nullptr;
         }},
        {"plugin:window|close", action([](ShellWindow& w) { w.close(); })},
        {"plugin:window|start_dragging",
         [](Target& target) -> CommandReply {
             // A failure from start_dragging is returned as the command's error; only success
             // replies null.
             VARNIS_TRY(target.window.start_dragging());
             return nullptr;
         }},
        {"plugin:window|is_maximized",
         query([](Target& t) { return t.window.status().maximized; })},
        {"plugin:window|is_minimized",
         query([](Target& t) { return t.window.status().minimized; })},
        {"plugin:window|is_focused", query([](Target& t) { return t.window.status().focused; })},
        {"plugin:window|is_visible", query([](Target& t) { return t.window.status().visible; })},
        {"plugin:window|is_decorated",
         query([](Target& t) { return t.window.status().decorated; })},
        {"plugin:window|is_resizable",
         query([](Target& t) { return t.window.status().resizable; })},
        {"plugin:window|is_fullscreen",
         query([](Target& t) { return t.window.status().fullscreen; })},
        {"plugin:window|is_always_on_top",
         query([](Target& t) { return t.window.status().always_on_top; })},
        {"plugin:window|is_maximizable",
         query([](Target& t) { return t.context.main_window().maximizable; })},
        {"plugin:window|is_minimizable",
         query([](Target& t) { return t.context.main_window().minimizable; })},
        {"plugin:window|is_closable",
         query([](Target& t) { return t.context.main_window().closable; })},
        {"plugin:window|is_enabled", query([](Target&) { return true; })},
        {"plugin:window|title", query([](Target& t) { return t.window.status().title; })},
        {"plugin:window|inner_size",
         query([](Target& t) { return size_of(t.window.status().inner); })},
        {"plugin:window|outer_size",
         query([](Target& t) { return size_of(t.window.status().outer); })},
        {"plugin:window|inner_position",
         query([](Target& t) { return position_of(t.window.status().inner); })},
        {"plugin:window|outer_position",
         query([](Target& t) { return position_of(t.window.status().outer); })},
        {"plugin:window|scale_factor",
         query([](Target& t) { return t.window.status().scale_factor; })},
        {"plugin:window|get_all_windows",
         query([](Target& t) { return Json::array({std::string(t.window.label())}); })},
        {"plugin:app|name",
         query([](Target& t) { return std::string(t.context.config->identity.product_name); })},
        {"plugin:app|version",
         query([](Target& t) { return to_string(t.context.package_info.version); })},
        {"plugin:app|identifier",
         query([](Target& t) { return std::string(t.context.config->identity.identifier); })},
        {"plugin:app|supports_multiple_windows", query([](Target&) { return false; })},
    };
    return table;
}

} // namespace

// The key must match a table name exactly, case included.
CommandReply run_builtin_command(std::string_view key, const nlohmann::json& payload,
                                 ShellWindow& window, const ApplicationContext& context) {
    const auto& table = builtins();
    const auto it = table.find(key);
    // An unknown name fails with its name in the message, before any label check.
    if (it == table.end()) {
        return fail("Command {} is not supported by this shell", key);
    }
    // The page names the window it means; this shell has only its one.
    if (key.starts_with("plugin:window|") && payload.is_object() && payload.contains("label")) {
        const auto& label = payload["label"];
        if (!label.is_string() || label.get<std::string>() != window.label()) {
            return fail("window not found");
        }
    }
    Target target{window, context};
    // The entry's reply, value or error, is returned unchanged.
    return it->second(target);
}

} // namespace varnis
