/*
 * Trims, lowercases and converts short pieces of text without depending on the locale for letters
 * or white space. The two decimal-capable parsers copy their input into a terminated string, let
 * the C library read it and then insist that all of it was used. The hexadecimal parser works
 * digit by digit and has no failure result: bad input and a real zero both give 0.
 */
#include "app/text_parse.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace corvane {

namespace {

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_white(text[begin])) ++begin;
    while (end > begin && is_white(text[end - 1])) --end;
    // For text that is all white space `begin` has reached `end`, and the result is empty.
    return std::string(text.substr(begin, end - begin));
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool parse_int(std::string_view text, int32_t* out) {
    const std::string s(text);  // strtoll needs the terminator
    // An embedded NUL would end the C string early, and "12", NUL, "x" would pass as 12.
    if (s.empty() || s.find('\0') != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    // The first test catches text without digits, the second anything left over, trailing white
    // space included: "12 " is refused.
    if (end == s.c_str() || *end != '\0') return false;
    // strtoll itself stops at the limits of long long, so even longer numbers land in the right
    // branch: "3000000000" gives 2147483647.
    if (v > INT32_MAX) {
        *out = INT32_MAX;
    } else if (v < INT32_MIN) {
        *out = INT32_MIN;
    } else {
        *out = static_cast<int32_t>(v);
    }
    return true;
}

bool parse_u64(std::string_view text, uint64_t* out) {
    const std::string s(text);
    if (s.empty() || s.find('\0') != std::string::npos) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good number fail below.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

uint32_t parse_hex_u32(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return 0;
        }
        value = value * 16 + static_cast<uint64_t>(d);
        // Testing after each digit keeps `value` below 2 to the power of 36, so text of any length
        // cannot overflow the 64 bits. Leading zeros do no harm.
        if (value > 0xFFFFFFFFu) return 0;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace corvane
