#include "cdn/feed_records.h"

#include <array>
#include <span>

#include "core/strict_json.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

// One record, read by field name whether the document wrote it as an object
// or as an array of its values in declaration order.
class RecordFields {
public:
    // `required_in_array` is how many leading values an array must hold; the
    // rest may be left off at its end.
    static std::optional<RecordFields> open(const Json& value, std::span<const char* const> names,
                                            std::size_t required_in_array) {
        if (value.is_object()) {
            return RecordFields(value);
        }
        if (!value.is_array() || value.size() < required_in_array || value.size() > names.size()) {
            return std::nullopt;
        }
        Json object = Json::object();
        for (std::size_t i = 0; i < value.size(); ++i) {
            object[names[i]] = value[i];
        }
        return RecordFields(std::move(object));
    }

    bool text(const char* name, std::string& out) const {
        const auto it = object_.find(name);
        if (it == object_.end() || !it->is_string()) {
            return false;
        }
        out = it->get<std::string>();
        return true;
    }

    bool optional_text(const char* name, std::optional<std::string>& out) const {
        const auto it = object_.find(name);
        if (it == object_.end() || it->is_null()) {
            out.reset();
            return true;
        }
        if (!it->is_string()) {
            return false;
        }
        out = it->get<std::string>();
        return true;
    }

    bool optional_flag(const char* name, bool& out) const {
        const auto it = object_.find(name);
        if (it == object_.end()) {
            out = false;
            return true;
        }
        if (!it->is_boolean()) {
            return false;
        }
        out = it->get<bool>();
        return true;
    }

    const Json* array(const char* name) const {
        const auto it = object_.find(name);
        return it != object_.end() && it->is_array() ? &*it : nullptr;
    }

private:
    explicit RecordFields(Json object) : object_(std::move(object)) {}
    Json object_;
};

constexpr std::array<const char*, 2> kFeedFields{"items", "offline"};
constexpr std::array<const char*, 8> kNewsItemFields{"id",    "date",    "title",      "titleEn",
                                                     "image", "body_md", "body_md_en", "url"};
constexpr std::array<const char*, 6> kGalleryItemFields{"id",       "title",      "titleEn",
                                                        "subtitle", "subtitleEn", "image"};

std::optional<NewsItemDto> read_news_item(const Json& value) {
    const auto fields = RecordFields::open(value, kNewsItemFields, kNewsItemFields.size());
    NewsItemDto item;
    if (!fields || !fields->text("id", item.id) || !fields->text("date", item.date) ||
        !fields->text("title", item.title) || !fields->optional_text("titleEn", item.titleEn) ||
        !fields->text("image", item.image) || !fields->text("body_md", item.body_md) ||
        !fields->optional_text("body_md_en", item.body_md_en) ||
        !fields->optional_text("url", item.url)) {
        return std::nullopt;
    }
    return item;
}

std::optional<GalleryItemDto> read_gallery_item(const Json& value) {
    const auto fields = RecordFields::open(value, kGalleryItemFields, kGalleryItemFields.size());
    GalleryItemDto item;
    if (!fields || !fields->text("id", item.id) || !fields->text("title", item.title) ||
        !fields->optional_text("titleEn", item.titleEn) ||
        !fields->text("subtitle", item.subtitle) ||
        !fields->optional_text("subtitleEn", item.subtitleEn) ||
        !fields->text("image", item.image)) {
        return std::nullopt;
    }
    return item;
}

template <typename Feed, typename ReadItem>
std::optional<Feed> parse_feed(std::string_view text, ReadItem read_item) {
    const auto document = parse_json_strict(text);
    if (!document) {
        return std::nullopt;
    }
    const auto fields = RecordFields::open(*document, kFeedFields, 1);
    if (!fields) {
        return std::nullopt;
    }
    const Json* items = fields->array("items");
    Feed feed;
    if (items == nullptr || !fields->optional_flag("offline", feed.offline)) {
        return std::nullopt;
    }
    for (const auto& value : *items) {
        auto item = read_item(value);
        if (!item) {
            return std::nullopt;
        }
        feed.items.push_back(std::move(*item));
    }
    return feed;
}

} // namespace

std::optional<NewsFeedDto> parse_news_feed(std::string_view text) {
    return parse_feed<NewsFeedDto>(text, read_news_item);
}

std::optional<GalleryFeedDto> parse_gallery_feed(std::string_view text) {
    return parse_feed<GalleryFeedDto>(text, read_gallery_item);
}

Json to_json(const NewsFeedDto& feed) {
    Json items = Json::array();
    for (const auto& item : feed.items) {
        Json entry = Json::object();
        entry["id"] = item.id;
        entry["date"] = item.date;
        entry["title"] = item.title;
        entry["titleEn"] = json_or_null(item.titleEn);
        entry["image"] = item.image;
        entry["body_md"] = item.body_md;
        entry["body_md_en"] = json_or_null(item.body_md_en);
        entry["url"] = json_or_null(item.url);
        items.push_back(std::move(entry));
    }
    Json json = Json::object();
    json["items"] = std::move(items);
    json["offline"] = feed.offline;
    return json;
}

Json to_json(const GalleryFeedDto& feed) {
    Json items = Json::array();
    for (const auto& item : feed.items) {
        Json entry = Json::object();
        entry["id"] = item.id;
        entry["title"] = item.title;
        entry["titleEn"] = json_or_null(item.titleEn);
        entry["subtitle"] = item.subtitle;
        entry["subtitleEn"] = json_or_null(item.subtitleEn);
        entry["image"] = item.image;
        items.push_back(std::move(entry));
    }
    Json json = Json::object();
    json["items"] = std::move(items);
    json["offline"] = feed.offline;
    return json;
}

} // namespace varnis
