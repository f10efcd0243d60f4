/*
 * Checks how the news and gallery feed parsers read a document, either as an object with an items
 * array or as positional arrays, and how to_json writes the parsed records back. A parse gives a
 * value or nothing, and any single bad part, from a duplicate key to one malformed item, refuses
 * the whole document. The JSON that to_json produces writes every optional field, as null when
 * absent, in a fixed key order, and sets offline to false unless the document set it.
 */
#include "cdn/feed_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnis {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A news item that holds only the required fields, leaving out the English title, the English body
// and the url.
constexpr const char* kNewsItem =
    R"({"id":"n1","date":"12.10.2026","title":"Т","image":"news/a.png","body_md":"**b**"})";

// Wraps item text in an items array and pastes extra after the array inside the same object, so
// news_with("1", ",x") gives {"items":[1],x}.
std::string news_with(const std::string& items, const std::string& extra = "") {
    return R"({"items":[)" + items + "]" + extra + "}";
}

TEST(FeedRecordsTest, NewsItemWithOptionalsMissingRepliesWithNulls) {
    const auto feed = parse_news_feed(news_with(kNewsItem));
    ASSERT_TRUE(feed);
    EXPECT_EQ(to_json(*feed).dump(),
              R"({"items":[{"id":"n1","date":"12.10.2026","title":"Т","titleEn":null,)"
              R"("image":"news/a.png","body_md":"**b**","body_md_en":null,"url":null}],)"
              R"("offline":false})");
}

TEST(FeedRecordsTest, ArrayFormsAreReadByPosition) {
    // The outer array is [items, offline]. A news item array is read as id, date, title, titleEn,
    // image, body_md, body_md_en, url, so the null at index 6 leaves body_md_en empty.
    const auto news =
        parse_news_feed(R"([[[ "n2", "d", "t", "tE", "img", "md", null, "https://x" ]], true])");
    ASSERT_TRUE(news);
    ASSERT_EQ(news->items.size(), 1u);
    EXPECT_EQ(news->items[0].titleEn, "tE");
    EXPECT_EQ(news->items[0].body_md_en, std::nullopt);
    EXPECT_EQ(news->items[0].url, "https://x");
    EXPECT_TRUE(news->offline);

    // The gallery feed has no offline element, so offline defaults to false, and index 4 of the
    // item is read as subtitleEn.
    const auto gallery = parse_gallery_feed(R"([[["g1","T",null,"S","SE","gallery/1.png"]]])");
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->items[0].subtitleEn, "SE");
    EXPECT_FALSE(gallery->offline);
}

TEST(FeedRecordsTest, ExtraKeysAreIgnoredAndOrderIsKept) {
    const auto gallery = parse_gallery_feed(
        R"({"x":{"deep":[1]},"items":[{"id":"b","title":"","subtitle":"","image":"","more":1},)"
        R"({"id":"a","title":"","subtitle":"","image":""}]})");
    ASSERT_TRUE(gallery);
    ASSERT_EQ(gallery->items.size(), 2u);
    EXPECT_EQ(gallery->items[0].id, "b");
    // The unknown key inside the first item is dropped and does not reach the output.
    EXPECT_THAT(to_json(*gallery).dump(), Not(HasSubstr("more")));
}

struct InvalidCase {
    const char* name;
    std::string text;
};

class InvalidNewsTest : public ::testing::TestWithParam<InvalidCase> {};

// Each case must make the parser return nothing rather than a partial feed.
TEST_P(InvalidNewsTest, WholeDocumentIsRefused) {
    EXPECT_FALSE(parse_news_feed(GetParam().text));
}

// The cases cover a missing items key or one that is not an array, a duplicate key at top level or
// inside an item, text after the document, a leading byte order mark, a missing or wrongly typed
// field, null where a string or boolean is required, one non-object item among good ones, a news
// item array of seven elements instead of eight, and a feed array with a third element.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidNewsTest,
    ::testing::Values(
        InvalidCase{"no_items", R"({"offline":false})"},
        InvalidCase{"items_not_array", R"({"items":{}})"},
        InvalidCase{"duplicate_key", news_with(kNewsItem, R"(,"items":[])")},
        InvalidCase{
            "duplicate_in_item",
            news_with(R"({"id":"a","id":"b","date":"","title":"","image":"","body_md":""})")},
        InvalidCase{"trailing_text", news_with(kNewsItem) + " x"},
        InvalidCase{"byte_order_mark", "\xEF\xBB\xBF" + news_with(kNewsItem)},
        InvalidCase{"item_without_image",
                    news_with(R"({"id":"a","date":"","title":"","body_md":""})")},
        InvalidCase{"number_id",
                    news_with(R"({"id":1,"date":"","title":"","image":"","body_md":""})")},
        InvalidCase{"null_required",
                    news_with(R"({"id":"a","date":null,"title":"","image":"","body_md":""})")},
        InvalidCase{"number_optional", news_with(R"({"id":"a","date":"","title":"","titleEn":5,)"
                                                 R"("image":"","body_md":""})")},
        InvalidCase{"null_offline", news_with(kNewsItem, R"(,"offline":null)")},
        InvalidCase{"one_bad_item", news_with(std::string(kNewsItem) + ",7")},
        InvalidCase{"short_array_item", R"({"items":[["a","b","c","d","e","f","g"]]})"},
        InvalidCase{"long_feed_array", R"([[],false,1])"}, InvalidCase{"not_json", "items"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FeedRecordsTest, EmptyItemsAndWhitespaceAroundAreFine) {
    // Whitespace of any JSON kind before and after the document is accepted, and an empty items
    // array is a valid feed.
    const auto feed = parse_gallery_feed(" \r\n\t{\"items\":[]}\n");
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->items.empty());
}

} // namespace
} // namespace varnis
