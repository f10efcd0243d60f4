#pragma once

#include "shell/context/asset_table.h"

namespace varnis {

// The asset table over tests/fixtures/dist (VARNIS_FIXTURE_DIST).
AssetTable fixture_asset_table();

} // namespace varnis
