// How requests are read and replies written: number and text arguments by
// their quoted keys, hexadecimal byte strings, error objects, and the HTTP
// lines a connection is refused for.
#include <gtest/gtest.h>

#include "debug/request.h"

namespace {

using namespace corvane::debug;

TEST(Request, NumberArguments) {
    struct Case {
        const char* line;
        const char* key;
        bool found;
        uint64_t value;
    };
    // The key is searched with its quotes, and the first match wins. Digits are read up to the
    // first character that is not one, so 12abc gives 12, and at least one is needed, so 0x alone
    // fails. 18446744073709551617 is 2 to the power of 64 plus 1 and wraps to 1.
    const Case cases[] = {
        {R"({"n":5})", "\"n\"", true, 5},
        {R"({"n": "5"})", "\"n\"", true, 5},
        {R"({"addr":0x02000000})", "\"addr\"", true, 0x02000000},
        {R"({"addr":"0XfF"})", "\"addr\"", true, 255},
        {R"({"n":-1})", "\"n\"", false, 0},
        {R"({"n":true})", "\"n\"", false, 0},
        {R"({"n":0x})", "\"n\"", false, 0},
        {R"({"n":})", "\"n\"", false, 0},
        {R"({"n")", "\"n\"", false, 0},
        {R"({"m":5})", "\"n\"", false, 0},
        {R"({"n":3,"n":4})", "\"n\"", true, 3},
        {R"({"n":18446744073709551617})", "\"n\"", true, 1},  // wraps
        {R"({"n" : 12abc})", "\"n\"", true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // On failure the output keeps its old value, so a caller's default survives.
        uint64_t v = 77;
        EXPECT_EQ(extract_uint(c.line, c.key, v), c.found);
        EXPECT_EQ(v, c.found ? c.value : 77u);
    }
}

TEST(Request, TextArguments) {
    struct Case {
        const char* line;
        bool found;
        const char* value;
    };
    // A backslash just passes on the next character: before an n it gives the letter n, not a line
    // break. A text without a closing quote is refused, also when the line ends in a backslash.
    const Case cases[] = {
        {R"({"path":"a.state"})", true, "a.state"},
        {R"({"path": "x y"})", true, "x y"},
        {R"({"path":"a\"b"})", true, "a\"b"},
        {R"({"path":"a\\b"})", true, "a\\b"},
        {R"({"path":"a\nb"})", true, "anb"},
        {R"({"path":""})", true, ""},
        {R"({"path":"open)", false, ""},
        {R"({"path":"ends in \)", false, ""},
        {R"({"path":5})", false, ""},
        {R"({"file":"x"})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string v = "kept";
        EXPECT_EQ(extract_string(c.line, "\"path\"", v), c.found);
        EXPECT_EQ(v, c.found ? c.value : "kept");
    }
}

TEST(Request, HexAndErrorReplies) {
    std::string reply = "x:";
    const uint8_t bytes[] = {0x0A, 0xFF};
    // Appends to the reply; emit_error below replaces it. No bytes give an empty pair of quotes,
    // and the pointer may then be null.
    json_emit_hex(reply, bytes, 2);
    EXPECT_EQ(reply, "x:\"0aff\"");
    json_emit_hex(reply, nullptr, 0);
    EXPECT_EQ(reply, "x:\"0aff\"\"\"");
    emit_error(reply, "bad \"path\"");
    EXPECT_EQ(reply, R"({"ok":false,"error":"bad \"path\""})");
}

TEST(Request, HttpLinesAreRecognised) {
    // A known method and a space are enough ("PUT x"); an unknown word such as BREW needs the HTTP
    // version as well. "STEP now" has neither, and HTTP text inside a JSON value does not count.
    for (const char* line :
         {"GET / HTTP/1.1", "POST /x HTTP/1.0", "OPTIONS * HTTP/1.1", "HTTP/1.1 200 OK", "GET /",
          "PUT x", "BREW /pot HTTP/1.1", "PRI * HTTP/2.0"})
        EXPECT_TRUE(looks_like_http(line)) << line;
    for (const char* line : {"ping", "", R"({"cmd":"ping"})", "GET", "get / HTTP/1.1", "STEP now",
                             R"({"cmd":"savestate_save","path":"GET / HTTP/1.1"})"})
        EXPECT_FALSE(looks_like_http(line)) << line;
}

}  // namespace
