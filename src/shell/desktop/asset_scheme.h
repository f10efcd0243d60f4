#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/context/asset_table.h"

namespace varnis::desktop {

// The application's own pages: varnis://localhost/<key of the asset table>.
inline constexpr std::string_view kAssetScheme = "varnis";
inline constexpr std::string_view kAssetOrigin = "varnis://localhost";

// Whether `uri` is one of the application's own pages.
bool is_own_page(std::string_view uri);

// Serves `assets` on `context` under the scheme, decompressing an entry only
// when the web view asks for it. `assets` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

} // namespace varnis::desktop
