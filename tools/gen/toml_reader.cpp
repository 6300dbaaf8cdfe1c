/*
 * Reads a subset of TOML, one line at a time, into a list of tables that hold string, boolean and
 * integer values. The main loop cuts out a line and puts a cursor on it, then the key and value
 * parsers take turns moving that cursor forward, each leaving it just past what it consumed. A
 * parser that fails returns a bare reason, and the loop adds the source name and line number. The
 * result grows in a local document and reaches the caller only when the whole text has parsed, so
 * a failed read leaves the caller's document as it was.
 */
#include "toml_reader.h"

#include <set>
#include <string_view>

namespace corvane::gen {

namespace {

// Also marks word ends for booleans, so a value such as truely is not read as true followed by
// stray text.
bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Position within a single line. It refers to the line without copying it, so the string must
// outlive the cursor.
struct Cursor {
    const std::string& s;
    size_t i = 0;
    void skip_spaces() {
        while (i < s.size() && is_space(s[i])) ++i;
    }
    // Moves the cursor as well as testing it: on false, i rests on the first character that is not
    // blank, which the main loop then inspects directly.
    bool at_end_or_comment() {
        skip_spaces();
        return i >= s.size() || s[i] == '#';
    }
};

// Expects a code point already checked to be at most 0x10FFFF and no surrogate. For example 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends to out, so the caller must pass an empty string. The cursor must stand on the opening
// quote and ends just past the closing one.
bool parse_basic_string(Cursor& c, std::string& out, std::string& why) {
    ++c.i;  // opening quote
    while (c.i < c.s.size()) {
        const char ch = c.s[c.i++];
        if (ch == '"') return true;
        if (ch != '\\') {
            out += ch;
            continue;
        }
        // A backslash as the last character of the line has nothing to escape, so it is reported
        // as an unclosed string.
        if (c.i >= c.s.size()) break;
        const char e = c.s[c.i++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
            case 'U': {
                const size_t n = e == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (size_t k = 0; k < n; ++k) {
                    // Running off the line counts as a bad digit, so a truncated escape fails here
                    // too. Eight hex digits fill cp exactly and cannot overflow it.
                    const int d = c.i < c.s.size() ? hex_digit(c.s[c.i]) : -1;
                    if (d < 0) {
                        why = "bad unicode escape in string";
                        return false;
                    }
                    cp = cp * 16 + uint32_t(d);
                    ++c.i;
                }
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    why = "unicode escape is not a scalar value";
                    return false;
                }
                append_utf8(out, cp);
                break;
            }
            default:
                why = std::string("unknown escape \\") + e + " in string";
                return false;
        }
    }
    why = "string is not closed on its line";
    return false;
}

// Backslashes have no meaning here: the text up to the next single quote is taken as it stands, so
// it cannot contain one.
bool parse_literal_string(Cursor& c, std::string& out, std::string& why) {
    ++c.i;
    const size_t close = c.s.find('\'', c.i);
    if (close == std::string::npos) {
        why = "string is not closed on its line";
        return false;
    }
    out = c.s.substr(c.i, close - c.i);
    c.i = close + 1;
    return true;
}

// A basic or a literal string, by the quote it opens with.
bool parse_string(Cursor& c, std::string& out, std::string& why) {
    return c.s[c.i] == '"' ? parse_basic_string(c, out, why) : parse_literal_string(c, out, why);
}

// Collects the magnitude unsigned and applies the sign last, so that the lowest int64_t value,
// whose magnitude is one above INT64_MAX, can be read. Needs at least one character at the cursor.
bool parse_integer(Cursor& c, int64_t& out, std::string& why) {
    const size_t begin = c.i;
    bool negative = false;
    if (c.s[c.i] == '+' || c.s[c.i] == '-') {
        negative = c.s[c.i] == '-';
        ++c.i;
    }
    unsigned radix = 10;
    if (c.i + 1 < c.s.size() && c.s[c.i] == '0' && (c.s[c.i + 1] == 'x' || c.s[c.i + 1] == 'o' || c.s[c.i + 1] == 'b')) {
        radix = c.s[c.i + 1] == 'x' ? 16 : c.s[c.i + 1] == 'o' ? 8 : 2;
        c.i += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    bool last_underscore = false;
    while (c.i < c.s.size()) {
        const char ch = c.s[c.i];
        if (ch == '_') {
            // An underscore must follow a digit. In 1__2 the loop stops at the second one with
            // last_underscore still set, which the check below rejects; a trailing underscore
            // fails the same way.
            if (digits == 0 || last_underscore) break;
            last_underscore = true;
            ++c.i;
            continue;
        }
        const int d = hex_digit(ch);
        if (d < 0 || unsigned(d) >= radix) break;
        // Tests before multiplying, as unsigned overflow would wrap silently. In decimal,
        // 1844674407370955161 may still take a 5, giving UINT64_MAX, but not a 6.
        if (value > (UINT64_MAX - unsigned(d)) / radix) {
            why = "integer out of range";
            return false;
        }
        value = value * radix + unsigned(d);
        ++digits;
        last_underscore = false;
        ++c.i;
    }
    if (digits == 0 || last_underscore) {
        why = "malformed integer '" + c.s.substr(begin, c.i - begin + 1) + "'";
        return false;
    }
    // Looks at the first character after any sign. A lone 0 passes because it has one digit, and
    // prefixed numbers are exempt through their radix.
    if (radix == 10 && digits > 1 && c.s[begin + (c.s[begin] == '+' || c.s[begin] == '-')] == '0') {
        why = "decimal integers may not have leading zeros";
        return false;
    }
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (value > limit) {
        why = "integer out of range";
        return false;
    }
    out = negative ? int64_t(0 - value) : int64_t(value);
    return true;
}

bool parse_value(Cursor& c, TomlValue& v, std::string& why) {
    c.skip_spaces();
    if (c.i >= c.s.size()) {
        why = "missing value";
        return false;
    }
    const char ch = c.s[c.i];
    if (ch == '"' || ch == '\'') {
        // An empty string has only two quotes in a row, so it does not match; compare stops at the
        // end of the line.
        if (c.s.compare(c.i, 3, std::string(3, ch)) == 0) {
            why = "multi-line strings are not supported";
            return false;
        }
        v.kind = TomlValue::Kind::String;
        return parse_string(c, v.text, why);
    }
    for (const bool b : {true, false}) {
        const std::string_view word = b ? "true" : "false";
        const size_t end = c.i + word.size();
        if (c.s.compare(c.i, word.size(), word) == 0 && (end == c.s.size() || !is_bare_key_char(c.s[end]))) {
            v.kind = TomlValue::Kind::Boolean;
            v.boolean = b;
            c.i = end;
            return true;
        }
    }
    if (ch == '+' || ch == '-' || (ch >= '0' && ch <= '9')) {
        v.kind = TomlValue::Kind::Integer;
        if (!parse_integer(c, v.integer, why)) return false;
        // The integer parser stops at the first character it cannot use, so 1.5, 1e3, 12:30 and
        // 2024-01-02 arrive here with a valid number already read and get a clearer message than
        // stray text would.
        if (c.i < c.s.size() && (c.s[c.i] == '.' || c.s[c.i] == 'e' || c.s[c.i] == 'E' || c.s[c.i] == ':' ||
                                 c.s[c.i] == '-')) {
            why = "only integer numbers are supported";
            return false;
        }
        return true;
    }
    if (ch == '[') {
        why = "arrays are not supported";
    } else if (ch == '{') {
        why = "inline tables are not supported";
    } else {
        why = "unrecognised value";
    }
    return false;
}

// Skips blanks on both sides, leaving the cursor on the '=' or ']' the caller expects. A quoted
// key may be empty, a bare one may not.
bool parse_key(Cursor& c, std::string& key, std::string& why) {
    c.skip_spaces();
    if (c.i < c.s.size() && (c.s[c.i] == '"' || c.s[c.i] == '\'')) {
        if (!parse_string(c, key, why)) return false;
    } else {
        const size_t begin = c.i;
        while (c.i < c.s.size() && is_bare_key_char(c.s[c.i])) ++c.i;
        key = c.s.substr(begin, c.i - begin);
        if (key.empty()) {
            why = "expected a key";
            return false;
        }
    }
    c.skip_spaces();
    if (c.i < c.s.size() && c.s[c.i] == '.') {
        why = "dotted keys are not supported";
        return false;
    }
    return true;
}

}  // namespace

bool parse_toml(const std::string& text, const std::string& source, TomlDocument& doc, std::string& error,
                const std::set<std::string>& passed_over) {
    TomlDocument out;
    bool passing_over = false;
    // The unnamed root table takes keys that come before any header, and guarantees that
    // tables.back() exists.
    out.tables.push_back(TomlTable{});
    std::set<std::string> plain_tables;  // `[name]` headers seen: each may appear once
    std::set<std::string> array_names;

    int line_no = 0;
    // The last line leaves `pos` one past the end of the text, which ends the loop.
    for (size_t pos = 0; pos <= text.size();) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        auto fail = [&](const std::string& why) {
            error = source + ":" + std::to_string(line_no) + ": " + why;
            return false;
        };

        Cursor c{line};
        if (c.at_end_or_comment()) continue;
        if (line[c.i] == '[') {
            const bool array = c.i + 1 < line.size() && line[c.i + 1] == '[';
            c.i += array ? 2 : 1;
            std::string name;
            std::string why;
            if (!parse_key(c, name, why)) return fail(why + " in table header");
            if (array ? line.compare(c.i, 2, "]]") != 0 : (c.i >= line.size() || line[c.i] != ']'))
                return fail(array ? "expected ']]' to close the table header" : "expected ']' to close the table header");
            c.i += array ? 2 : 1;
            if (!c.at_end_or_comment()) return fail("unexpected text after the table header");
            // Only plain headers can be passed over. Lines beneath one go unparsed until the next
            // line that opens with '[', and no table is added, so those keys must not reach
            // tables.back(), which is still the earlier table.
            passing_over = !array && passed_over.count(name) != 0;
            if (passing_over) continue;
            if (array) {
                // A name is either a plain table or an array of tables, whichever comes first;
                // repeating it is allowed only for arrays, where each header adds another element.
                if (plain_tables.count(name)) return fail("[[" + name + "]] follows a [" + name + "] table");
                array_names.insert(name);
            } else {
                if (array_names.count(name)) return fail("[" + name + "] follows [[" + name + "]] tables");
                if (!plain_tables.insert(name).second) return fail("table [" + name + "] is defined twice");
            }
            TomlTable t;
            t.name = name;
            t.array_element = array;
            t.line = line_no;
            out.tables.push_back(std::move(t));
        } else if (passing_over) {
            // Not ours to read.
        } else {
            std::string key;
            std::string why;
            if (!parse_key(c, key, why)) return fail(why);
            if (c.i >= line.size() || line[c.i] != '=') return fail("expected '=' after key '" + key + "'");
            ++c.i;
            TomlValue v;
            v.line = line_no;
            if (!parse_value(c, v, why)) return fail(why + " for key '" + key + "'");
            if (!c.at_end_or_comment()) return fail("unexpected text after the value of '" + key + "'");
            TomlTable& t = out.tables.back();
            // emplace keeps the first value when the key exists, and its false result exposes the
            // duplicate. Quoted and bare spellings of a key count as the same.
            if (!t.values.emplace(key, std::move(v)).second) return fail("key '" + key + "' is defined twice");
        }
    }
    doc = std::move(out);
    return true;
}

}  // namespace corvane::gen
