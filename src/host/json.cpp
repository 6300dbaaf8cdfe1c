/*
 * Parses JSON text into a tree of Value nodes by recursive descent and reads members back with
 * fallbacks. parse drives a Parser whose `pos` is the shared cursor: value looks at the next byte
 * and hands over to string, array, object, literal or the number code, and array and object call
 * value again one level deeper. A method that fails records a message and returns false, and its
 * callers pass that straight up. After a successful parse the tree owns copies of its strings, so
 * the input text need not outlive the call.
 */
#include "host/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::json {
namespace {

// Bounds the recursion, and with it the stack used by hostile or broken input. The root has depth
// 0, so a value at depth 64 is accepted and one at 65 is refused.
constexpr int kMaxDepth = 64;

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just collects candidate bytes; strtod decides whether they form a number. Having no "x" or "i"
// here keeps strtod's hexadecimal and "inf" forms out: "0x10" is read as 0 and then fails on the
// "x".
bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks one to four bytes by the size of the code point: 0xE9 becomes C3 A9, and 0x1F600 becomes
// F0 9F 98 80.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads four hexadecimal digits at `at`; -1 and `bad` set to the offending
// offset when one is not hexadecimal.
int32_t read_hex4(std::string_view text, size_t at, size_t& bad) {
    int32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        // No bounds check here: the caller must have made sure that four bytes remain at `at`.
        const int d = hex_digit(text[at + i]);
        if (d < 0) {
            bad = at + i;
            return -1;
        }
        v = v << 4 | d;
    }
    return v;
}

}  // namespace

namespace detail {

// Keeps the first message, so outer levels cannot overwrite the innermost cause. The offset is
// `pos` at the time of the call, which means a caller that wants another offset must move `pos`
// first.
void Parser::fail(const char* message) {
    if (!error.empty()) return;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s at offset %zu", message, pos);
    error = buf;
}

void Parser::skip_whitespace() {
    while (pos < text.size() && is_whitespace(text[pos])) ++pos;
}

// What follows the word is not looked at: "truex" passes here, and the "x" is then refused by
// whoever expects a separator or the end.
bool Parser::literal(const char* word) {
    const size_t n = std::strlen(word);
    if (text.size() - pos >= n && text.compare(pos, n, word) == 0) {
        pos += n;
        return true;
    }
    fail("bad literal");
    return false;
}

// Sets `kind` before the content is parsed, so after a failure `out` may be partly filled. On
// success `pos` stands just past the value.
bool Parser::value(Value& out, int depth) {
    if (depth > kMaxDepth) {
        fail("nesting too deep");
        return false;
    }
    skip_whitespace();
    if (pos >= text.size()) {
        fail("unexpected end");
        return false;
    }
    switch (text[pos]) {
        case '"':
            out.kind = Value::kString;
            return string(out.text);
        case '[':
            return array(out, depth);
        case '{':
            return object(out, depth);
        case 't':
            out.kind = Value::kBool;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = Value::kBool;
            out.boolean = false;
            return literal("false");
        case 'n':
            out.kind = Value::kNull;
            return literal("null");
        default:
            break;
    }
    size_t end = pos;
    if (text[end] == '+' || text[end] == '-') ++end;
    while (end < text.size() && is_number_byte(text[end])) ++end;
    if (end == pos) {
        fail("expected value");
        return false;
    }
    // strtod needs a terminated string, which a view into the input does not give.
    const std::string taken(text.substr(pos, end - pos));
    // Moved before the checks, so number errors report the offset after the number: "[1e999]" is
    // out of range at offset 6.
    pos = end;
    char* stop = nullptr;
    const double number = std::strtod(taken.c_str(), &stop);
    // strtod must use up all collected bytes. For "1-2" it stops after the "1", which makes the
    // whole a bad number.
    if (stop != taken.c_str() + taken.size()) {
        fail("bad number");
        return false;
    }
    // Infinity would reach integer conversions downstream; no request needs
    // a number beyond the double range.
    if (!std::isfinite(number)) {
        fail("number out of range");
        return false;
    }
    out.kind = Value::kNumber;
    out.number = number;
    return true;
}

// Entered with `pos` on the opening quote and left with it past the closing one. Raw bytes are
// copied unchanged, and `out` is cleared first.
bool Parser::string(std::string& out) {
    ++pos;
    out.clear();
    for (;;) {
        if (pos >= text.size()) {
            fail("unterminated string");
            return false;
        }
        const char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size()) {
            fail("unterminated string");
            return false;
        }
        const char e = text[pos++];
        // Simple escapes continue with the next character of the string; "u" alone breaks out of
        // the switch to the code below it.
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                continue;
            case 'b':
                out += '\b';
                continue;
            case 'f':
                out += '\f';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'u':
                break;
            default:
                fail("bad escape");
                return false;
        }
        if (text.size() - pos < 4) {
            fail("short unicode escape");
            return false;
        }
        size_t bad = 0;
        const int32_t unit = read_hex4(text, pos, bad);
        if (unit < 0) {
            // Moves the cursor past the offending digit, so the reported offset is one beyond it.
            pos = bad + 1;
            fail("bad unicode escape");
            return false;
        }
        pos += 4;
        // Joins a surrogate pair into one code point: D83D and DE00 give 0x3D * 0x400 + 0x200 +
        // 0x10000 = 0x1F600. The six bytes checked for are the backslash, the "u" and four digits.
        // If those digits are bad, `pos` stays put and the next round reports the error.
        if (unit >= 0xD800 && unit <= 0xDBFF && text.size() - pos >= 6 && text[pos] == '\\' &&
            text[pos + 1] == 'u') {
            size_t bad2 = 0;
            const int32_t low = read_hex4(text, pos + 2, bad2);
            if (low >= 0) {
                pos += 6;
                const uint32_t cp =
                    static_cast<uint32_t>((unit - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000);
                append_utf8(out, cp > 0xFFFF ? cp : cp & 0xFFFF);
                continue;
            }
        }
        append_utf8(out, static_cast<uint32_t>(unit));
    }
}

// The empty array is settled before the loop, so a comma must be followed by a value and "[1,]"
// fails with "expected value". Elements are appended to `out.items`, which is why `out` should
// start out fresh.
bool Parser::array(Value& out, int depth) {
    ++pos;
    out.kind = Value::kArray;
    skip_whitespace();
    if (pos < text.size() && text[pos] == ']') {
        ++pos;
        return true;
    }
    for (;;) {
        out.items.emplace_back();
        if (!value(out.items.back(), depth + 1)) return false;
        skip_whitespace();
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return true;
        }
        fail("expected , or ]");
        return false;
    }
}

bool Parser::object(Value& out, int depth) {
    ++pos;
    out.kind = Value::kObject;
    skip_whitespace();
    if (pos < text.size() && text[pos] == '}') {
        ++pos;
        return true;
    }
    for (;;) {
        skip_whitespace();
        if (pos >= text.size() || text[pos] != '"') {
            fail("expected key");
            return false;
        }
        std::string key;
        if (!string(key)) return false;
        skip_whitespace();
        if (pos >= text.size() || text[pos] != ':') {
            fail("expected :");
            return false;
        }
        ++pos;
        // Parsed aside and then assigned, so a repeated key replaces the earlier value whole.
        // Parsing into the existing member would append: {"a":[1],"a":[2]} must end as [2], not
        // [1,2].
        Value member;
        const bool ok = value(member, depth + 1);
        out.members[key] = std::move(member);
        if (!ok) return false;
        skip_whitespace();
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return true;
        }
        fail("expected , or }");
        return false;
    }
}

}  // namespace detail

// Pass a fresh Value: arrays and objects add to what it holds. On failure it may keep the part
// read so far, so check the result before using it.
bool parse(std::string_view text, Value& out, std::string* error) {
    detail::Parser p;
    p.text = text;
    p.skip_whitespace();
    bool ok = p.value(out, 0);
    if (ok) {
        p.skip_whitespace();
        if (p.pos != text.size()) {
            p.fail("trailing characters after JSON value");
            ok = false;
        }
    }
    if (!ok && error) *error = p.error;
    return ok;
}

// The pointer leads into this object's own map and is good as long as that member is neither
// removed nor destroyed.
const Value* Value::get(const char* key) const {
    if (kind != kObject) return nullptr;
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// No conversion takes place: a number written as a string, such as "5", yields the fallback.
double Value::num(const char* key, double fallback) const {
    const Value* v = get(key);
    return v && v->kind == kNumber ? v->number : fallback;
}

std::string Value::str(const char* key, const std::string& fallback) const {
    const Value* v = get(key);
    return v && v->kind == kString ? v->text : fallback;
}

// Accepts both spellings of a number: -2.9 gives -2, "0x10" gives 16 and "010" gives 8.
int64_t Value::integer(const char* key, int64_t fallback) const {
    const Value* v = get(key);
    if (!v) return fallback;
    if (v->kind == kNumber) {
        // Converting a double outside the 64-bit range is undefined, so the
        // range is settled before the conversion.
        const double n = v->number;
        // NaN compares false with both limits below and would otherwise reach the cast.
        if (std::isnan(n)) return fallback;
        // The limit is 2^63, which a double holds exactly; INT64_MAX itself would be rounded up to
        // it.
        if (n >= 9223372036854775808.0) return INT64_MAX;
        if (n <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<int64_t>(n);
    }
    if (v->kind == kString) {
        const char* begin = v->text.c_str();
        char* end = nullptr;
        const long long parsed = std::strtoll(begin, &end, 0);
        // Text after the digits is ignored, so "12abc" gives 12; the fallback is for strings where
        // no number could be read.
        return end != begin ? static_cast<int64_t>(parsed) : fallback;
    }
    return fallback;
}

std::string error_reply(std::string_view message) {
    std::string out = "{\"ok\":false,\"error\":";
    append_quoted(out, message);
    out += '}';
    return out;
}

}  // namespace corvane::json
