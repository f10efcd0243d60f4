#pragma once

#include <filesystem>
#include <string>

#include "core/error_message.h"

namespace varnis::generator {

struct AssetTableOptions {
    std::filesystem::path dist;
    // The generated function: varnis::AssetTable <symbol>().
    std::string symbol;
    // Brotli quality for text files; binary formats are already compressed
    // and get a fast setting.
    int text_quality = 11;
};

// The C++ source of the asset table over every regular file below `dist`.
Result<std::string> generate_asset_table(const AssetTableOptions& options);

} // namespace varnis::generator
