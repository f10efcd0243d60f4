#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnis {

inline constexpr std::uint64_t kMaxImageBytes = 10'485'760;

struct CachedImageRequest {
    // The feed's base address, for references that are not absolute.
    std::string_view base_url = {};
    std::string_view reference = {};
    // Holds the downloaded images under "media".
    std::filesystem::path cache_dir = {};
    // The feed itself came from the cache: no image is requested either.
    bool served_from_cache = false;
};

// Replaces a feed item's image reference by something the page can show with
// no further request: the reference itself for inline images and embedded
// assets, else a data URL (downloaded, or from D/media), else an embedded
// asset path for the known folders, else the empty text. Never fails.
std::string cached_image(const CachedImageRequest& request);

// Fetches one image as "data:<type>;base64,<bytes>"; nullopt when it cannot be
// fetched or is refused (status, media type, size).
std::optional<std::string> download_image(const std::string& url);

// File name of an image's cache entry: SHA-256 of the URL, lower-case hex.
std::string image_cache_key(std::string_view url);

} // namespace varnis
