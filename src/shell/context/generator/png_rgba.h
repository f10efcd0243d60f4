#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error_message.h"

namespace varnis::generator {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4, rows top to bottom
};

// Decodes a PNG file of any colour type into 8-bit RGBA.
Result<RgbaImage> decode_png_rgba(const std::filesystem::path& path);

} // namespace varnis::generator
