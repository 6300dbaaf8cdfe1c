// A small JSON reader for the request lines of the debug protocol's touch
// commands (a tree of values, member lookups with defaults), the string
// escaper every reply uses, and the error reply. Lenient where the commands
// do not care (raw control characters in strings, what strtod accepts as a
// number), strict where a wrong shape would mislead (trailing commas,
// missing separators, bad escapes, numbers out of range).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::json {

struct Value {
    enum : int32_t { kNull = 0, kBool = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5 };

    int32_t kind = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;  // byte-wise key order, last duplicate wins

    // The member `key` of an object; null when this is no object or lacks it.
    const Value* get(const char* key) const;
    double num(const char* key, double fallback) const;
    std::string str(const char* key, const std::string& fallback) const;
    // Numbers truncate toward zero and saturate at the 64-bit range; strings
    // are read with base detection (0x.. hexadecimal, 0.. octal).
    int64_t integer(const char* key, int64_t fallback) const;
};

namespace detail {

struct Parser {
    std::string_view text;
    size_t pos = 0;
    std::string error;  // the first failure, "<message> at offset <n>"

    bool value(Value& out, int depth);
    bool object(Value& out, int depth);
    bool array(Value& out, int depth);
    bool string(std::string& out);
    bool literal(const char* word);
    void fail(const char* message);
    void skip_whitespace();
};

}  // namespace detail

// Parses one whole document: leading and trailing whitespace allowed, nothing
// else after the value. On failure `error` (when given) receives the message.
bool parse(std::string_view text, Value& out, std::string* error = nullptr);

// Appends `text` as a JSON string, quotes included: the one escaper of
// every reply. Quote, backslash and control characters are escaped, and a
// byte that is not part of well-formed UTF-8 becomes U+FFFD, so that any
// text (paths, symbol names, guest bytes) yields a valid document.
void append_quoted(std::string& out, std::string_view text);

// {"ok":false,"error":"<message, escaped>"}
std::string error_reply(std::string_view message);

// Appends printf-formatted text; the JSON replies are built with it.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace corvane::json
