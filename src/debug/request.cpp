/*
 * Pulls single arguments out of a request line by searching its text, and builds pieces of
 * replies. extract_uint and extract_string both begin with value_start, which finds the key and
 * the colon after it, and both leave out unchanged when they return false. json_emit_hex appends
 * to the reply, whereas emit_error replaces it.
 */
#include "debug/request.h"

#include "host/json.h"

namespace corvane::debug {

namespace {

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Position just after the colon that follows the first occurrence of key.
std::size_t value_start(std::string_view line, std::string_view key) {
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return at;
    const std::size_t colon = line.find(':', at + key.size());
    return colon == std::string_view::npos ? colon : colon + 1;
}

bool is_token_char(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

bool extract_uint(std::string_view line, std::string_view key, std::uint64_t& out) {
    std::size_t i = value_start(line, key);
    if (i == std::string_view::npos) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '"')) ++i;
    if (i >= line.size()) return false;
    bool hex = false;
    if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (; i < line.size(); ++i) {
        const int d = digit_value(line[i], hex);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        any = true;
    }
    // A value that does not start with a digit, such as null or -1, counts as missing.
    if (!any) return false;
    out = value;
    return true;
}

bool extract_string(std::string_view line, std::string_view key, std::string& out) {
    std::size_t i = value_start(line, key);
    if (i == std::string_view::npos) return false;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '"') return false;
    std::string text;
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            out = std::move(text);
            return true;
        }
        // The backslash is dropped and the character after it kept as it is, so an escaped quote
        // does not end the string and a doubled backslash yields one.
        if (c == '\\') {
            if (++i >= line.size()) return false;
            text += line[i];
        } else {
            text += c;
        }
    }
    return false;
}

void json_emit_hex(std::string& reply, const std::uint8_t* data, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t at = reply.size();
    // Two digits a byte plus the two quotes: the bytes 0A FF add six characters.
    reply.resize(at + 2 * n + 2);
    char* p = reply.data() + at;
    *p++ = '"';
    for (std::size_t i = 0; i < n; ++i) {
        *p++ = kDigits[data[i] >> 4];
        *p++ = kDigits[data[i] & 15];
    }
    *p = '"';
}

void emit_error(std::string& reply, std::string_view message) {
    reply = json::error_reply(message);
}

bool looks_like_http(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") return true;
    // METHOD SP target [SP HTTP/x]: the methods of every HTTP version, and
    // any upper-case token that is followed by a target and a version.
    std::size_t i = 0;
    while (i < line.size() && is_token_char(line[i])) ++i;
    if (i == 0 || i >= line.size() || line[i] != ' ') return false;
    const std::string_view method = line.substr(0, i);
    static constexpr std::string_view kMethods[] = {"GET",     "POST",    "PUT",   "DELETE", "HEAD",
                                                    "OPTIONS", "CONNECT", "TRACE", "PATCH"};
    for (const std::string_view m : kMethods)
        if (method == m) return true;
    const std::size_t version = line.find(" HTTP/", i);
    // The search starts at the space after the method, so a hit at i means that no target stands
    // between them: "FOO HTTP/1.1" gives false, "FOO / HTTP/1.1" true.
    return version != std::string_view::npos && version > i;
}

}  // namespace corvane::debug
