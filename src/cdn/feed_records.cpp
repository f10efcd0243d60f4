/*
 * Builds the JSON shapes of the news and gallery feeds once, as compile-time constants, from field
 * descriptions that bind each key to a struct member. Reading and writing go through the same
 * shape, so the keys, their order and which of them may be missing are declared in one place.
 */
#include "cdn/feed_records.h"

#include "core/json_record.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;
using json_record::field;
using json_record::optional;

// Every record may also come as an array of its values in field order.
using News = NewsItemDto;
constexpr auto kNewsItemShape = json_record::object_or_array_shape<News>(
    8, field("id", &News::id), field("date", &News::date), field("title", &News::title),
    optional("titleEn", &News::titleEn), field("image", &News::image),
    field("body_md", &News::body_md), optional("body_md_en", &News::body_md_en),
    optional("url", &News::url));

using Gallery = GalleryItemDto;
constexpr auto kGalleryItemShape = json_record::object_or_array_shape<Gallery>(
    6, field("id", &Gallery::id), field("title", &Gallery::title),
    optional("titleEn", &Gallery::titleEn), field("subtitle", &Gallery::subtitle),
    optional("subtitleEn", &Gallery::subtitleEn), field("image", &Gallery::image));

// The items, then an offline flag that may be left off.
template <typename Feed, typename ItemShape> constexpr auto feed_shape(ItemShape items) {
    // Both feed shapes come from this one helper, so the two documents differ only in their item
    // shape.
    return json_record::object_or_array_shape<Feed>(
        1, json_record::list("items", &Feed::items, items),
        field("offline", &Feed::offline, json_record::Presence::Defaulted));
}

// Built from the item shapes above; each reader and writer below uses one of these two.
constexpr auto kNewsFeedShape = feed_shape<NewsFeedDto>(kNewsItemShape);
constexpr auto kGalleryFeedShape = feed_shape<GalleryFeedDto>(kGalleryItemShape);

} // namespace

std::optional<NewsFeedDto> parse_news_feed(std::string_view text) {
    return json_record::read_document(kNewsFeedShape, text);
}

std::optional<GalleryFeedDto> parse_gallery_feed(std::string_view text) {
    return json_record::read_document(kGalleryFeedShape, text);
}

// The same shape constant as parse_news_feed, so the written keys are the ones the reader expects.
Json to_json(const NewsFeedDto& feed) {
    return json_record::write(kNewsFeedShape, feed);
}

Json to_json(const GalleryFeedDto& feed) {
    return json_record::write(kGalleryFeedShape, feed);
}

} // namespace varnis
