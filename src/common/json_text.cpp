/*
 * Appends JSON text to a caller's string, either as a quoted literal or as printf-style output,
 * which is added without escaping. Quoting copies well-formed UTF-8 through and writes an escape
 * for each byte that starts no valid sequence, so what it appends is valid UTF-8 for any input.
 */
#include "common/json_text.h"

#include <cstdarg>
#include <cstdio>

namespace corvane::json {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when
// it is not one (a stray continuation byte, an overlong form, a surrogate,
// a value above U+10FFFF or a cut sequence).
size_t utf8_sequence_length(std::string_view s) {
    // The first byte is read unchecked, so s must not be empty.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        // These bounds reject overlong forms and surrogates: E0 80 would encode a value below
        // U+0800, and ED A0 starts U+D800.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The size test comes first so that b(1) is not read past the end.
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t n = utf8_sequence_length(text.substr(i));
            if (n == 0) {
                out += "\\ufffd";
                // Skipping one byte lets the scan resume inside a broken sequence: E2 82 41 gives
                // two replacements, then A.
                ++i;
            } else {
                out.append(text.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
            case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    appendf(out, "\\u%04x", c);
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

void appendf(std::string& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminator: 511 characters fit in buf, 512 take the second pass.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
    } else {
        const size_t at = out.size();
        // The extra character holds vsnprintf's terminator and is trimmed off below.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

}  // namespace corvane::json
