#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varnis {

struct NewsItemDto {
    std::string id;
    std::string date;
    std::string title;
    std::optional<std::string> titleEn;
    std::string image;
    std::string body_md;
    std::optional<std::string> body_md_en;
    std::optional<std::string> url;

    bool operator==(const NewsItemDto&) const = default;
};

struct NewsFeedDto {
    std::vector<NewsItemDto> items;
    bool offline = false;

    bool operator==(const NewsFeedDto&) const = default;
};

struct GalleryItemDto {
    std::string id;
    std::string title;
    std::optional<std::string> titleEn;
    std::string subtitle;
    std::optional<std::string> subtitleEn;
    std::string image;

    bool operator==(const GalleryItemDto&) const = default;
};

struct GalleryFeedDto {
    std::vector<GalleryItemDto> items;
    bool offline = false;

    bool operator==(const GalleryFeedDto&) const = default;
};

// Strict readers of the feed documents: one JSON value with only JSON white
// space around it, no repeated keys, every required field with its type,
// records as objects or as arrays of their values. Any flaw rejects the whole
// document.
std::optional<NewsFeedDto> parse_news_feed(std::string_view text);
std::optional<GalleryFeedDto> parse_gallery_feed(std::string_view text);

// Every key in declaration order, absent optionals as null.
nlohmann::ordered_json to_json(const NewsFeedDto& feed);
nlohmann::ordered_json to_json(const GalleryFeedDto& feed);

} // namespace varnis
