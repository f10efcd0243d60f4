#include "core/sax_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;

class SaxFileTest : public test::SandboxTest {};

// Keeps the strings it is handed; accepts everything else.
struct Strings : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::string> seen;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& text) override {
        seen.push_back(text);
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }
};

TEST_F(SaxFileTest, OnlyARegularFileOfOneDocumentIsRead) {
    test::write_file("doc.json", R"({"a": ["b", "c"]})");
    test::write_file("marked.json", "\xEF\xBB\xBF[\"m\"]");
    test::write_file("two.json", "[] []");
    test::write_file("cut.json", "[\"x\"");
    // The JSON library would take the NUL byte for the end of the file; the
    // part that holds it is refused before the reader sees any of it.
    test::write_file("nul.json", std::string("[\"b\"]\0[\"c\"]", 11));
    test::write_file("empty.json", "");
    fs::create_directory("folder.json");
    ASSERT_EQ(::mkfifo("fifo.json", 0600), 0);
    fs::create_symlink("doc.json", "link.json");
    struct Case {
        const char* name;
        bool refuse_mark;
        bool read;
        std::vector<std::string> seen;
    };
    // Longer than one part read from the file.
    std::vector<std::string> long_strings(3, std::string(200 * 1024, 's'));
    test::write_file("long.json", "[\"" + long_strings[0] + "\",\"" + long_strings[1] + "\",\"" +
                                      long_strings[2] + "\"]");
    const Case cases[] = {
        {"doc.json", true, true, {"b", "c"}},
        {"long.json", true, true, long_strings},
        {"link.json", true, true, {"b", "c"}},
        {"marked.json", false, true, {"m"}},
        {"marked.json", true, false, {}},
        {"two.json", false, false, {}},
        {"cut.json", false, false, {"x"}},
        {"nul.json", false, false, {}},
        {"empty.json", false, false, {}},
        {"missing.json", false, false, {}},
        {"folder.json", false, false, {}},
        // Never opened for reading: no writer would ever come.
        {"fifo.json", false, false, {}},
    };
    for (const auto& c : cases) {
        Strings handler;
        EXPECT_EQ(parse_json_file(c.name, handler, c.refuse_mark), c.read) << c.name;
        EXPECT_EQ(handler.seen, c.seen) << c.name;
    }
}

} // namespace
} // namespace varnis
