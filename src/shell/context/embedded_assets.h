#pragma once

#include "shell/context/asset_table.h"

namespace varnis {

// The launcher's front end, generated from VARNIS_DIST_DIR (or the fallback
// page when that directory does not exist).
AssetTable embedded_asset_table();

} // namespace varnis
