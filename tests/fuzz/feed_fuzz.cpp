/*
 * Feeds any bytes to both the news feed reader and the gallery feed reader and writes back
 * whatever either accepts; a run fails only by crashing.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cdn/feed_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto news = varnis::parse_news_feed(text)) {
        (void)varnis::to_json(*news).dump();
    }
    if (const auto gallery = varnis::parse_gallery_feed(text)) {
        (void)varnis::to_json(*gallery).dump();
    }
    return 0;
}
