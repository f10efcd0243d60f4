/*
 * Tests json_record shape tables, which tie struct members to JSON keys. write emits every key in
 * table order, and append_text must produce exactly the text of write(...).dump(). read checks
 * each field by its kind: required, optional, defaulted, checked, nested or list. It returns the
 * first FieldFault in table order. kPointShape also accepts the array form, while kSampleShape
 * accepts only objects.
 */
#include "core/json_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnis {
namespace {

using json_record::Fault;
using json_record::FieldFault;
using Json = nlohmann::ordered_json;

struct Point {
    std::string name;
    std::uint64_t x = 0;

    bool operator==(const Point&) const = default;
};

struct Sample {
    std::string title;
    bool shown = true;
    std::uint64_t count = 0;
    std::optional<std::string> note = "default note";
    Point origin;
    std::vector<Point> points;
    bool archived = false;

    bool operator==(const Sample&) const = default;
};

bool no_space(const std::string& text) {
    return text.find(' ') == std::string::npos;
}

// Per the cases below, a one-element array such as ["p"] reads as a Point, while an empty or
// three-element array is NotRecord. A name containing a space is Invalid. An absent x keeps 0, but
// a null x is Missing.
constexpr auto kPointShape = json_record::object_or_array_shape<Point>(
    1, json_record::checked("name", &Point::name, no_space),
    json_record::field("x", &Point::x, json_record::Presence::Defaulted));

constexpr auto kSampleShape = json_record::object_shape<Sample>(
    json_record::field("title", &Sample::title), json_record::field("shown", &Sample::shown),
    json_record::field("count", &Sample::count), json_record::optional("note", &Sample::note),
    json_record::nested("origin", &Sample::origin, kPointShape),
    json_record::list("points", &Sample::points, kPointShape),
    json_record::field("archived", &Sample::archived, json_record::Presence::Defaulted));

// Every member differs from the Sample{} defaults: shown is false, note is nullopt against
// "default note", and archived is true. A round trip that left a member at its default would
// therefore show.
Sample sample() {
    return {"t", false, 7, std::nullopt, {"o", 1}, {{"a", 2}, {"b", 3}}, true};
}

TEST(JsonRecordTest, WritesEveryKeyInTableOrder) {
    // An empty optional is written as null, not left out.
    EXPECT_EQ(json_record::write(kSampleShape, sample()).dump(),
              R"({"title":"t","shown":false,"count":7,"note":null,"origin":{"name":"o","x":1},)"
              R"("points":[{"name":"a","x":2},{"name":"b","x":3}],"archived":true})");
}

TEST(JsonRecordTest, WritesTextAsTheValueDumps) {
    Sample escaped = sample();
    escaped.title = "quote \" backslash \\ tab \t nul " + std::string(1, '\0') +
                    " \x1f del \x7f / Привет \xf0\x9f\x98\x80";
    escaped.note = "n\r\n";
    escaped.points.clear();
    // Sample{} is included so the default note and the empty lists are also compared with dump.
    for (const Sample& value : {sample(), escaped, Sample{}}) {
        std::string text = "prefix";
        ASSERT_TRUE(json_record::append_text(kSampleShape, value, text));
        EXPECT_EQ(text, "prefix" + json_record::write(kSampleShape, value).dump());
    }
}

TEST(JsonRecordTest, WritingTextThatIsNotUtf8Fails) {
    Sample broken = sample();
    // The invalid UTF-8 byte sits in a nested list element, so the failure must come up from
    // there.
    broken.points[1].name = "b\xff";
    std::string text;
    EXPECT_FALSE(json_record::append_text(kSampleShape, broken, text));
}

TEST(JsonRecordTest, ReadsWhatItWrites) {
    Sample noted = sample();
    noted.note = "n";
    for (const Sample& value : {sample(), noted, Sample{}}) {
        const auto back = json_record::read(kSampleShape, json_record::write(kSampleShape, value));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value);
    }
}

// Each case starts from a valid written document and changes or removes one key. Counts must be
// non-negative integers within 64 bits: 5.0, 1e3 and 2^64 are WrongType. Faults inside an
// array-form origin name no key. A required key that is null is Missing, like an absent one.
// Unknown keys are ignored.
TEST(JsonRecordTest, StrictnessRules) {
    struct Case {
        const char* key;
        const char* value; // nullptr: the key is left out
        std::optional<FieldFault> fault;
    };
    const Case cases[] = {
        {"title", nullptr, FieldFault{"title", Fault::Missing}},
        {"title", "null", FieldFault{"title", Fault::Missing}},
        {"title", "5", FieldFault{"title", Fault::WrongType}},
        {"shown", "\"true\"", FieldFault{"shown", Fault::WrongType}},
        {"count", "-1", FieldFault{"count", Fault::WrongType}},
        {"count", "5.0", FieldFault{"count", Fault::WrongType}},
        {"count", "1e3", FieldFault{"count", Fault::WrongType}},
        {"count", "18446744073709551616", FieldFault{"count", Fault::WrongType}},
        {"count", "18446744073709551615", std::nullopt},
        {"note", nullptr, std::nullopt},
        {"note", "null", std::nullopt},
        {"note", "false", FieldFault{"note", Fault::WrongType}},
        {"origin", nullptr, FieldFault{"origin", Fault::Missing}},
        {"origin", "null", FieldFault{"origin", Fault::Missing}},
        {"origin", "[]", FieldFault{{}, Fault::NotRecord}},
        {"origin", "[\"p\", 4, 5]", FieldFault{{}, Fault::NotRecord}},
        {"origin", "[\"p\"]", std::nullopt},
        {"origin", "{\"name\": \"a b\"}", FieldFault{"name", Fault::Invalid}},
        {"points", "{}", FieldFault{"points", Fault::WrongType}},
        {"points", "[{\"name\": \"p\", \"x\": null}]", FieldFault{"x", Fault::Missing}},
        {"archived", nullptr, std::nullopt},
        {"archived", "null", FieldFault{"archived", Fault::Missing}},
        {"unknown", "[1]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(absent)"));
        Json document = json_record::write(kSampleShape, sample());
        if (c.value == nullptr) {
            document.erase(c.key);
        } else {
            document[c.key] = Json::parse(c.value);
        }
        const auto read = json_record::read(kSampleShape, document);
        if (c.fault) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), *c.fault);
        } else {
            EXPECT_TRUE(read);
        }
    }
}

TEST(JsonRecordTest, AbsentOptionalIsNoneAndAbsentDefaultedKeepsDefault) {
    Json document = json_record::write(kSampleShape, sample());
    document.erase("note");
    document.erase("archived");
    const auto read = json_record::read(kSampleShape, document);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->note, std::nullopt);
    EXPECT_FALSE(read->archived);
}

// count is wrong too and comes first in the text, but title comes first in the table, so title is
// reported.
TEST(JsonRecordTest, FirstFaultInTableOrderWins) {
    const auto read = json_record::read(kSampleShape, Json::parse(R"({"count": "x", "title": 1})"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), (FieldFault{"title", Fault::WrongType}));
}

TEST(JsonRecordTest, ObjectOnlyShapeRefusesArrays) {
    // Even an array with one element per Sample field is refused, as are scalars and null, all as
    // NotRecord with no key.
    for (const char* text : {"[]", "[\"t\", true, 1, null, [\"o\"], []]", "5", "\"t\"", "null"}) {
        SCOPED_TRACE(text);
        const auto read = json_record::read(kSampleShape, Json::parse(text));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), (FieldFault{{}, Fault::NotRecord}));
    }
}

} // namespace
} // namespace varnis
