/*
 * Checks the JSON reader used for requests and the writer used for replies. Two helpers wrap the
 * parser, one for text that must parse and one for text that must fail, and the tests then look at
 * the value tree, the typed lookups or the exact error text. Error offsets count bytes from the
 * start of the input, so changing a test string usually means recounting its offset. The last
 * tests feed written strings back through the parser, which ties the two directions together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/json.h"

using corvane::json::error_reply;
using corvane::json::parse;
using corvane::json::Value;

namespace {

// The expectation is non-fatal, so if the text parses after all, the caller still gets a string
// back and its comparison adds a second failure.
std::string parse_error(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_FALSE(parse(text, v, &error)) << text;
    return error;
}

// A failed parse is reported with the text and the error, but the value is still returned and the
// test goes on, so later checks may fail as a consequence.
Value parsed(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_TRUE(parse(text, v, &error)) << text << ": " << error;
    return v;
}

}  // namespace

TEST(JsonReader, ReadsATypicalRequest) {
    // The leading blank and the trailing CR LF are part of the test: whitespace around the single
    // top-level value is accepted.
    const Value v = parsed(
        " {\"cmd\":\"touch_drag\",\"points\":[[0,0],[10.5,-2e1]],\"on\":true,\"off\":false,"
        "\"none\":null,\"space\":\"drawable\"}\r\n");
    ASSERT_EQ(v.kind, Value::kObject);
    EXPECT_EQ(v.str("cmd", ""), "touch_drag");
    const Value* points = v.get("points");
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->items.size(), 2u);
    EXPECT_DOUBLE_EQ(points->items[1].items[0].number, 10.5);
    EXPECT_DOUBLE_EQ(points->items[1].items[1].number, -20.0);
    EXPECT_TRUE(v.get("on")->boolean);
    EXPECT_EQ(v.get("off")->kind, Value::kBool);
    EXPECT_EQ(v.get("none")->kind, Value::kNull);
    EXPECT_EQ(v.get("missing"), nullptr);
}

TEST(JsonReader, LastDuplicateKeyWins) {
    const Value v = parsed("{\"a\":1,\"a\":2}");
    // The second value replaces the first in the same member, so no shadowed duplicate stays
    // behind in the list.
    EXPECT_EQ(v.members.size(), 1u);
    EXPECT_EQ(v.num("a", 0), 2);
}

TEST(JsonReader, LenientNumbersFollowStrtod) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"+5", 5}, {".5", 0.5}, {"5.", 5}, {"1.e3", 1000}, {"007", 7}, {"-0", 0}, {"1e-400", 0}};
    // Underflow is not an error: 1e-400 reads as 0, while 1e400 is refused in a later test.
    // EXPECT_DOUBLE_EQ treats -0 and 0 as equal, so the sign of zero is not checked.
    for (const auto& c : cases) {
        const Value v = parsed(c.text);
        EXPECT_EQ(v.kind, Value::kNumber) << c.text;
        EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
    }
}

TEST(JsonReader, HostileTextGetsTheFirstErrorWithItsOffset) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[1,2,]", "expected value at offset 5"},
        {"{\"a\":1,}", "expected key at offset 7"},
        {"\"ab", "unterminated string at offset 3"},
        {"\"ab\\", "unterminated string at offset 4"},
        {"tru", "bad literal at offset 0"},
        {"", "unexpected end at offset 0"},
        {"   ", "unexpected end at offset 3"},
        {"1e", "bad number at offset 2"},
        {"1-2", "bad number at offset 3"},
        {"-", "bad number at offset 1"},
        {"1.2.3", "bad number at offset 5"},
        {"Infinity", "expected value at offset 0"},
        {"NaN", "expected value at offset 0"},
        {"0x10", "trailing characters after JSON value at offset 1"},
        {"truex", "trailing characters after JSON value at offset 4"},
        {"[1 2]", "expected , or ] at offset 3"},
        {"{\"a\" 1}", "expected : at offset 5"},
        {"{\"a\":1 \"b\":2}", "expected , or } at offset 7"},
        {"{1:2}", "expected key at offset 1"},
        {"\"\\x\"", "bad escape at offset 3"},
        {"\"\\u12\"", "short unicode escape at offset 3"},
        {"\"\\u12G4\"", "bad unicode escape at offset 6"},
        {"{\"a\":[1,{\"b\":tru}]}", "bad literal at offset 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, NumbersBeyondTheDoubleRangeAreErrors) {
    // Infinity would flow into integer conversions; the request is refused.
    EXPECT_EQ(parse_error("1e400"), "number out of range at offset 5");
    // The offset is the end of the number: the minus sign sits at 5 and the six characters of
    // -1E400 end at 11.
    EXPECT_EQ(parse_error("{\"f\":-1E400}"), "number out of range at offset 11");
}

// Depth is counted per value, starting at 0 for the outermost, and 64 is the deepest allowed. The
// 65th bracket is at depth 64 and passes when it is empty, but a number inside it would be at
// depth 65. That is why 65 empty arrays parse while 65 arrays around a 1 do not.
TEST(JsonReader, NestingIsLimitedTo64Containers) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(parsed(nested(65)).kind, Value::kArray);
    EXPECT_EQ(parse_error(nested(66)), "nesting too deep at offset 65");
    // The offset is the same as for 66 brackets, which shows that the parser stops at the limit
    // instead of descending through the whole input, where deep recursion could exhaust the stack.
    EXPECT_EQ(parse_error(std::string(100000, '[')), "nesting too deep at offset 65");
    EXPECT_EQ(parsed(std::string(64, '[') + "1" + std::string(64, ']')).kind, Value::kArray);
    Value too_deep;
    // The error argument is left out here, so it must stay optional.
    EXPECT_FALSE(parse(std::string(65, '[') + "1" + std::string(65, ']'), too_deep));
}

// A surrogate pair joins into one code point: d83d and de00 give 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, four bytes in UTF-8. A surrogate without its partner is encoded alone as three bytes
// instead of being refused. The last row shows that a raw tab inside a string is accepted.
TEST(JsonReader, EscapesBecomeUtf8) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00E9")", "\xC3\xA9"},
        {R"("\ud800x")", "\xED\xA0\x80x"},
        {R"("\udc00")", "\xED\xB0\x80"},
        {R"("\u0041\u07ff")", "A\xDF\xBF"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"\"raw\ttab\"", "raw\ttab"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text).text, c.bytes) << c.text;
}

// Strings are read as far as they form an integer, with a 0x prefix understood, so 12abc gives 12
// and abc gives the default. Numbers are cut toward zero and clamped to the int64_t range. The
// edge row needs the clamp too: as a double, 9223372036854775807 rounds up to 2^63, which no
// longer fits, and converting it directly would be undefined behaviour.
TEST(JsonReader, IntegerLookupsConvertSafely) {
    const Value v = parsed(
        "{\"hex\":\"0x1F\",\"tail\":\"12abc\",\"word\":\"abc\",\"pos\":3.9,\"neg\":-3.9,"
        "\"big\":1e300,\"small\":-1e300,\"edge\":9223372036854775807,\"flag\":true}");
    const struct {
        const char* key;
        int64_t want;
    } cases[] = {{"hex", 31},       {"tail", 12},         {"word", -7},         {"pos", 3},
                 {"neg", -3},       {"big", INT64_MAX},   {"small", INT64_MIN}, {"edge", INT64_MAX},
                 {"flag", -7},      {"missing", -7}};
    for (const auto& c : cases) EXPECT_EQ(v.integer(c.key, -7), c.want) << c.key;

    // Lookups by key on a value that is not an object return the default, so callers need no check
    // of the kind first. The same holds for a member of the wrong type, as the last line shows
    // with a number read as a string.
    const Value not_object = parsed("[1]");
    EXPECT_EQ(not_object.integer("a", 5), 5);
    EXPECT_EQ(not_object.str("a", "dflt"), "dflt");
    EXPECT_EQ(not_object.num("a", 2.5), 2.5);
    EXPECT_EQ(v.str("pos", "dflt"), "dflt");
}

TEST(JsonReader, ErrorReplyEscapesTheMessage) {
    EXPECT_EQ(error_reply(""), R"({"ok":false,"error":""})");
    EXPECT_EQ(error_reply("say \"hi\"\n"), R"({"ok":false,"error":"say \"hi\"\n"})");
    EXPECT_EQ(error_reply(std::string("a\\b\t\r\x01\xC3\xA9", 8)),
              "{\"ok\":false,\"error\":\"a\\\\b\\t\\r\\u0001\xC3\xA9\"}");
    // The reply reads back as the message it carries.
    const std::string message = "weird \x02 \"text\" \\ end";
    const Value v = parsed(error_reply(message));
    EXPECT_EQ(v.str("error", ""), message);
    EXPECT_FALSE(v.get("ok")->boolean);
}

// Whatever bytes a reply quotes (paths, symbol names, guest text), the
// result is one well-formed JSON string: well-formed UTF-8 passes through,
// every other byte stands as U+FFFD.
TEST(JsonReader, QuotedTextIsAlwaysAValidString) {
    // Both fields are std::string because one input has a NUL in the middle; a plain char pointer
    // would end there and lose the tail.
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain/path.state", "\"plain/path.state\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\x7F", "\"\\u007f\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"\xFF", "\"\\ufffd\""},
        {"\xC3", "\"\\ufffd\""},                      // cut sequence
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},           // overlong '/'
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
        {"\x80x", "\"\\ufffdx\""},
    };
    for (const Case& c : cases) {
        // The bracket placed first shows that append_quoted adds to the buffer and does not clear
        // it. Together with the closing bracket it also makes a one-element array, so the parser
        // can confirm that the quoted text is well formed.
        std::string out = "[";
        corvane::json::append_quoted(out, c.text);
        EXPECT_EQ(out.substr(1), c.quoted);
        out += "]";
        parsed(out);
    }
}
