/*
 * Decodes a PNG file to 8-bit RGBA with libpng's simplified API. begin_read fills in the header,
 * then format is set to RGBA, and finish_read converts the pixels into a buffer sized by
 * PNG_IMAGE_SIZE.
 */
#include "shell/context/generator/png_rgba.h"

#include <png.h>

#include <cstring>

namespace varnis::generator {

Result<RgbaImage> decode_png_rgba(const std::filesystem::path& path) {
    png_image image;
    // The simplified API requires a zeroed struct carrying its version before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return fail("cannot read PNG {}: {}", path.string(), image.message);
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage rgba;
    rgba.width = image.width;
    rgba.height = image.height;
    rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for packed rows, which matches the width * 4 layout of RgbaImage.
    if (png_image_finish_read(&image, nullptr, rgba.pixels.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        return fail("cannot decode PNG {}: {}", path.string(), message);
    }
    return rgba;
}

} // namespace varnis::generator
