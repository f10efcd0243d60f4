/*
 * Tests the permission data in app_config and the PermissionAuthority built from its grant table.
 * expected_grant expands per-module command lists into "plugin:module|command" keys, which must
 * match the grant table exactly. The authority must admit granted commands only for window "main"
 * in the Local context; every other call is refused with one fixed ACL message. A final test
 * checks that each catalogue module has one allow and one deny per command, a single "default" set
 * of the expected size, and names derived from the command.
 */
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/context/app_config.h"
#include "shell/context/permission_authority.h"

namespace varnis {
namespace {

std::vector<std::string> words(const std::string& text) {
    // Splits on any whitespace, so the lists below can wrap across string pieces.
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The commands granted to the window "main", by module.
std::set<std::string> expected_grant() {
    // Key counts per module: app 8, event 4, image 5, menu 22, path 8, resources 1, tray 12,
    // webview 4, window 34. That sums to 98, the size checked below.
    const std::pair<const char*, const char*> modules[] = {
        {"app", "bundle_type identifier name register_listener remove_listener shell_version "
                "supports_multiple_windows version"},
        {"event", "emit emit_to listen unlisten"},
        {"image", "from_bytes from_path new rgba size"},
        {"menu", "append create_default get insert is_checked is_enabled items new popup prepend "
                 "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
                 "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled "
                 "set_icon set_text text"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"resources", "close"},
        {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template "
                 "set_icon_with_as_template set_menu set_show_menu_on_left_click "
                 "set_temp_dir_path set_title set_tooltip set_visible"},
        {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
        {"window", "activity_name available_monitors current_monitor cursor_position "
                   "get_all_windows inner_position inner_size internal_toggle_maximize "
                   "is_always_on_top is_closable is_decorated is_enabled is_focused "
                   "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
                   "is_resizable is_visible monitor_from_point outer_position outer_size "
                   "primary_monitor scale_factor scene_identifier theme title close maximize "
                   "minimize start_dragging toggle_maximize unmaximize"},
    };
    std::set<std::string> keys;
    for (const auto& [module, commands] : modules) {
        for (const auto& command : words(commands)) {
            keys.insert(fmt::format("plugin:{}|{}", module, command));
        }
    }
    return keys;
}

TEST(PermissionAuthorityTest, GrantTableHoldsTheNinetyEightKeysOfMain) {
    // Every grant must have exactly one record, bound to window "main" only, with no webviews and
    // the Local context.
    const auto granted = app_config().granted;
    std::set<std::string> keys;
    for (const GrantEntry& entry : granted) {
        keys.insert(std::string(entry.key));
        ASSERT_EQ(entry.records.size(), 1u) << entry.key;
        const GrantRecord& record = entry.records.front();
        ASSERT_EQ(record.windows.size(), 1u);
        EXPECT_EQ(record.windows.front(), "main");
        EXPECT_TRUE(record.webviews.empty());
        EXPECT_EQ(record.context, ExecutionContext::Local);
    }
    // The size check on the list catches duplicate keys, which the set comparison alone would
    // hide.
    EXPECT_EQ(granted.size(), 98u);
    EXPECT_EQ(keys, expected_grant());
}

TEST(PermissionAuthorityTest, AdmitsTheFrontEndsWindowCommandsOnMain) {
    // The authority is built from the same grant table that the previous test verified.
    const PermissionAuthority authority(app_config().granted);
    for (const char* key : {"plugin:window|minimize", "plugin:window|toggle_maximize",
                            "plugin:window|close", "plugin:window|start_dragging",
                            "plugin:window|internal_toggle_maximize", "plugin:app|version"}) {
        EXPECT_TRUE(authority.check(key, "main", ExecutionContext::Local).has_value()) << key;
    }
}

TEST(PermissionAuthorityTest, RefusesWhatIsNotGranted) {
    const PermissionAuthority authority(app_config().granted);
    struct Case {
        const char* key;
        const char* label;
        ExecutionContext origin;
    };
    // The cases cover ungranted window and app commands, updater commands the front end does not
    // get, and an unknown module. They also cover labels that only resemble "main" or are empty,
    // and the Remote context for a command that is otherwise granted.
    const Case cases[] = {
        {"plugin:window|set_size", "main", ExecutionContext::Local},
        {"plugin:window|hide", "main", ExecutionContext::Local},
        {"plugin:updater|check", "main", ExecutionContext::Local},
        {"plugin:updater|download_and_install", "main", ExecutionContext::Local},
        {"plugin:app|exit", "main", ExecutionContext::Local},
        {"plugin:nothing|at_all", "main", ExecutionContext::Local},
        {"plugin:window|minimize", "other", ExecutionContext::Local},
        {"plugin:window|minimize", "main2", ExecutionContext::Local},
        {"plugin:window|minimize", "", ExecutionContext::Local},
        {"plugin:window|minimize", "main", ExecutionContext::Remote},
    };
    for (const auto& [key, label, origin] : cases) {
        const auto admitted = authority.check(key, label, origin);
        ASSERT_FALSE(admitted.has_value()) << key << " for " << label;
        // The refusal text is identical whatever the reason, naming only the key.
        EXPECT_EQ(admitted.error().text, fmt::format("Command {} not allowed by ACL", key));
    }
}

TEST(PermissionAuthorityTest, OnlyPluginKeysAreBuiltIn) {
    // Only the full "plugin:module|command" form counts as built-in. The bare word "plugin", a key
    // without the prefix and the launcher's own command names do not.
    EXPECT_TRUE(is_builtin_command("plugin:window|close"));
    for (const char* name : {"get_launcher_settings", "launch_game", "check_launcher_update",
                             "plugin", "window|close"}) {
        EXPECT_FALSE(is_builtin_command(name)) << name;
    }
}

TEST(PermissionCatalogueTest, ModulesHoldAnAllowAndADenyPerCommand) {
    struct Expected {
        const char* module;
        std::size_t commands;
        std::size_t in_default_set;
    };
    // commands is the number of commands in a module, and in_default_set is the size of its
    // default set. The "core" module has no commands of its own; its default set lists nine other
    // sets.
    const Expected expected[] = {
        {"core:app", 16, 8},   {"core:event", 4, 4},    {"core:image", 5, 5},
        {"core:menu", 22, 22}, {"core:path", 8, 8},     {"core:resources", 1, 1},
        {"core:tray", 12, 12}, {"core:webview", 18, 4}, {"core:window", 79, 28},
        {"updater", 4, 4},     {"core", 0, 9},
    };
    const auto catalogue = app_config().permission_catalogue;
    ASSERT_EQ(catalogue.size(), std::size(expected));
    std::size_t permissions = 0;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const PermissionModule& module = catalogue[i];
        EXPECT_EQ(module.name, expected[i].module);
        // Each command gets one allow and one deny permission, so the total is
        // (16+4+5+22+8+1+12+18+79+4+0) × 2 = 338.
        EXPECT_EQ(module.permissions.size(), 2 * expected[i].commands) << module.name;
        ASSERT_EQ(module.sets.size(), 1u);
        EXPECT_EQ(module.sets[0].name, "default");
        EXPECT_EQ(module.sets[0].permissions.size(), expected[i].in_default_set) << module.name;
        permissions += module.permissions.size();
        for (const Permission& permission : module.permissions) {
            std::string name =
                (permission.allow ? "allow-" : "deny-") + std::string(permission.command);
            // Names use hyphens, e.g. an allow for set_icon must be named "allow-set-icon".
            std::replace(name.begin(), name.end(), '_', '-');
            EXPECT_EQ(permission.name, name);
        }
    }
    EXPECT_EQ(permissions, 338u);
    // The last module is "core". Its default set gathers the other modules' default sets (all but
    // the updater) in this fixed order, which differs from catalogue order.
    const auto& umbrella = catalogue.back().sets[0].permissions;
    EXPECT_EQ(std::vector<std::string_view>(umbrella.begin(), umbrella.end()),
              (std::vector<std::string_view>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
}

} // namespace
} // namespace varnis
