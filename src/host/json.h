// A small JSON reader for the request lines of the debug protocol's touch
// commands (a tree of values, member lookups with defaults) and the error
// reply; the string escaper every reply uses comes with it (json_text.h).
// Lenient where the commands do not care (raw control characters in
// strings, what strtod accepts as a number), strict where a wrong shape
// would mislead (trailing commas, missing separators, bad escapes, numbers
// out of range).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"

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

// {"ok":false,"error":"<message, escaped>"}
std::string error_reply(std::string_view message);

}  // namespace corvane::json
