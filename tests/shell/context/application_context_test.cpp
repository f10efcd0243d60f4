/*
 * Tests build_application_context, which turns an asset table into the launcher's runtime context.
 * That context holds the app config, package info, updater plugin settings, the decoded default
 * window icon, the permission authority and the assets themselves. Each test builds a fresh
 * context from embedded_asset_table() and checks success first, because every later access goes
 * through the returned expected value. The tests cover identity and package fields, the single
 * main window's geometry and flags, updater and icon paths, icon decoding, and how the asset table
 * and grants are carried.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/context/application_context.h"
#include "shell/context/embedded_assets.h"
#include "shell/context/generator/png_rgba.h"

namespace varnis {
namespace {

using ::testing::HasSubstr;

TEST(ApplicationContextTest, IdentityAndPackageInformation) {
    const auto context = build_application_context(embedded_asset_table());
    ASSERT_TRUE(context.has_value()) << context.error().text;
    const Identity& identity = context->config->identity;
    EXPECT_EQ(identity.product_name, "Varnis of the Krulen");
    EXPECT_EQ(identity.version, "1.0.0");
    EXPECT_EQ(identity.identifier, "com.varnisofthekrulen.launcher");

    const PackageInfo& package = context->package_info;
    EXPECT_EQ(package.name, "Varnis of the Krulen");
    // Version 1.0.0 with the last two members empty.
    EXPECT_EQ(package.version, (SemanticVersion{1, 0, 0, {}, ""}));
    EXPECT_EQ(package.authors, "Varnis Team");
    EXPECT_EQ(package.description, "Лаунчер игры «Кадрис: Мервиланы» / Varnis of the Krulen");
    // size() counts bytes: the Cyrillic letters and the guillemets take two bytes each in UTF-8.
    // That gives 14+1+8+1+2+12+1+1+18+2+1+1+1+20 = 83.
    EXPECT_EQ(package.description.size(), 83u);
    EXPECT_EQ(package.package_name, "varnis-of-the-krulen-launcher");
    // has_app_icon is false even though default_window_icon is filled in, so the two are set
    // independently.
    EXPECT_FALSE(context->has_app_icon);
}

TEST(ApplicationContextTest, TheWindowMain) {
    const auto context = build_application_context(embedded_asset_table());
    ASSERT_TRUE(context.has_value());
    ASSERT_EQ(context->config->windows.size(), 1u);
    const WindowConfig& window = context->main_window();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Кадрис: Мервиланы");
    // 32 bytes for 17 characters, because the 15 Cyrillic letters take two bytes each in UTF-8.
    EXPECT_EQ(window.title.size(), 32u);
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.min_width, 1100);
    EXPECT_EQ(window.min_height, 620);
    // The maximum size and position must all be unset or zero, since the window is centred
    // instead.
    EXPECT_FALSE(window.max_width || window.max_height || window.x || window.y);
    EXPECT_TRUE(window.center && window.resizable && window.visible && window.focus);
    // The window is transparent and shadowed but undecorated, so the front end draws its own
    // frame.
    EXPECT_TRUE(window.transparent && window.shadow);
    EXPECT_FALSE(window.decorations || window.fullscreen || window.maximized);
    EXPECT_FALSE(window.incognito || window.always_on_top || window.skip_taskbar);
    EXPECT_FALSE(window.devtools.has_value());
    // No content security policy is configured here, and the asset protocol stays disabled.
    EXPECT_FALSE(context->config->security.csp.has_value());
    EXPECT_FALSE(context->config->security.asset_protocol_enabled);
}

TEST(ApplicationContextTest, UpdaterSettingsAndIcons) {
    const auto context = build_application_context(embedded_asset_table());
    ASSERT_TRUE(context.has_value());
    // at() throws if the updater entry is missing. The entry must hold exactly two members, and
    // endpoints must come first in iteration order.
    const auto& updater = context->plugins.at("updater");
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater.begin().key(), "endpoints");
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    const std::string endpoint = updater["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/launcher/launcher-update.json")) << endpoint;
    const std::string pubkey = updater["pubkey"];
    // The public key is checked only by its length and trailing "==" padding; its content is not
    // compared.
    EXPECT_EQ(pubkey.size(), 140u);
    EXPECT_TRUE(pubkey.ends_with("=="));

    // The icon list order is fixed: three PNG sizes, then the icns and ico files, all relative to
    // the config's directory.
    const auto icons = context->config->bundle_icons;
    EXPECT_EQ(
        std::vector<std::string_view>(icons.begin(), icons.end()),
        (std::vector<std::string_view>{"../assets/app/icon-32.png", "../assets/app/icon-128.png",
                                       "../assets/app/icon-256.png", "../assets/app/icon.icns",
                                       "../assets/app/icon.ico"}));
    EXPECT_EQ(context->config->frontend_dist, "../dist");
}

TEST(ApplicationContextTest, DefaultWindowIconIsTheDecodedFirstIcon) {
    const auto context = build_application_context(embedded_asset_table());
    ASSERT_TRUE(context.has_value());
    // The expected pixels come from decoding the source-tree PNG directly, which is independent of
    // how the context got its icon.
    const auto decoded =
        generator::decode_png_rgba(std::string(VARNIS_SOURCE_DIR) + "/assets/app/icon-32.png");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    const WindowIconData& icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 RGBA bytes = 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), decoded->pixels.begin(),
                           decoded->pixels.end()));
}

TEST(ApplicationContextTest, CarriesTheGivenAssetTableAndTheGrants) {
    const AssetTable assets = embedded_asset_table();
    const auto context = build_application_context(assets);
    ASSERT_TRUE(context.has_value());
    // The context's entries must point at the same storage as the table passed in.
    EXPECT_EQ(context->assets.entries().data(), assets.entries().data());
    // The same 98 grants that the permission authority test enumerates.
    EXPECT_EQ(context->authority.granted().size(), 98u);
    // Asset keys begin with a slash, as request paths do.
    const auto page = context->assets.read("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_THAT(*page, HasSubstr("<html"));
}

} // namespace
} // namespace varnis
