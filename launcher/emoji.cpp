/*
 * Finds emoji clusters in UTF-8 text and turns those that are country flags into RGBA pictures.
 * The scan walks the text one code point at a time, measures the emoji element starting at each
 * position, and extends the first hit over joiners to further elements. Rendering goes through the
 * flag sheet alone, so a sheet must have been loaded before a render can succeed. A successful
 * render hands over heap pixels that go back through the free function.
 */
#include "launcher/emoji.h"

#include <cstdlib>

#include "launcher/flag_sheet.h"

namespace corvane::launcher {

namespace {

struct Range {
    char32_t first, last;
};

// Code points shown as emoji on their own.
constexpr Range kEmojiByDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that are emoji only when U+FE0F follows them.
constexpr Range kEmojiWithSelector[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},
    {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x265F, 0x2660},
    {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},
    {0x26C8, 0x26CD},   {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kVariationSelector = 0xFE0F;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kTagCancel = 0xE007F;

template <std::size_t N>
bool in(const Range (&table)[N], char32_t c) {
    for (const Range& r : table)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
// Leaves out U+E007F, the closing tag, so that a loop over tags stops in front of it and can test
// for it.
bool tag(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

struct Utf8Text {
    const unsigned char* bytes;
    std::size_t length;

    // The code point at `pos` and its byte length; anything malformed
    // (including a sequence cut short by the end) is U+FFFD of one byte. At
    // the end of the text the length is 0.
    char32_t at(std::size_t pos, std::size_t* size) const {
        if (pos >= length) {
            *size = 0;
            return 0;
        }
        const unsigned char b = bytes[pos];
        std::size_t extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            *size = 1;
            return b;
        } else if (b >= 0xC0 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF7) {
            extra = 3;
            c = b & 0x07;
        } else {
            *size = 1;
            return kReplacement;
        }
        // The sequence needs extra + 1 bytes from pos. A lead byte E2 (extra 2) with two bytes
        // left gives 2 <= 2 and is refused before the loop could read past the end.
        if (length - pos <= extra) {
            *size = 1;
            return kReplacement;
        }
        // Each continuation byte adds its low six bits. E2 9A A1 starts as 0x2, becomes 0x9A and
        // ends as 0x26A1, with a size of 3.
        for (std::size_t i = 1; i <= extra; ++i) {
            const unsigned char cont = bytes[pos + i];
            if (cont < 0x80 || cont > 0xBF) {
                *size = 1;
                return kReplacement;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        *size = extra + 1;
        return c;
    }

    char32_t at(std::size_t pos) const {
        std::size_t size = 0;
        return pos < length ? at(pos, &size) : 0;
    }
    // At least 1 for a position inside the text, even on malformed bytes, which is what makes the
    // loops that advance by it end.
    std::size_t size_at(std::size_t pos) const {
        std::size_t size = 0;
        at(pos, &size);
        return size;
    }

    // The byte length of the emoji element at `pos`, or 0 when none starts there.
    std::size_t element(std::size_t pos) const {
        std::size_t n = 0;
        const char32_t x = at(pos, &n);
        if (n == 0) return 0;
        std::size_t end = pos + n;
        // A digit, # or * is an emoji only when the keycap mark closes it, so ordinary numbers
        // stay text. '1' U+FE0F U+20E3 measures 1 + 3 + 3 = 7 bytes; the selector may be missing.
        if (x == '#' || x == '*' || (x >= '0' && x <= '9')) {
            if (end < length && at(end) == kVariationSelector) end += size_at(end);
            if (end < length && at(end) == kKeycap) return end + size_at(end) - pos;
            return 0;
        }
        // Takes two indicators at most, so four in a row give two elements of 8 bytes each. One
        // left alone still counts, as 4 bytes, but the flag decoder refuses that length.
        if (regional_indicator(x)) {
            if (end < length && regional_indicator(at(end))) end += size_at(end);
            return end - pos;
        }
        if (in(kEmojiByDefault, x)) {
            if (end < length && at(end) == kVariationSelector) end += size_at(end);
            // The tones themselves lie in the default table (U+1F300 to U+1F64F), so a lone one is
            // an element; the test on x keeps it from swallowing a second tone.
            if (!skin_tone(x) && end < length && skin_tone(at(end))) end += size_at(end);
            // A tag run counts only when it is closed.
            std::size_t t = end;
            while (t < length && tag(at(t))) t += size_at(t);
            // An unclosed run leaves end where it was, so the base emoji still counts and the tags
            // are left to the following text.
            if (t > end && t < length && at(t) == kTagCancel) end = t + size_at(t);
            return end - pos;
        }
        if (in(kEmojiWithSelector, x)) {
            if (end >= length || at(end) != kVariationSelector) return 0;
            end += size_at(end);
            if (end < length && skin_tone(at(end))) end += size_at(end);
            return end - pos;
        }
        return 0;
    }
};

}  // namespace

// To find the next cluster, call again with start at offset + cluster_length. Both outputs stay
// untouched when false is returned. A start inside a multi-byte sequence makes its leftover bytes
// read as malformed, and they are skipped.
bool quarl_emoji_scan(const char* text, std::size_t length, std::size_t start, std::size_t* offset,
                      std::size_t* cluster_length) {
    if (!text || !offset || !cluster_length) return false;
    const Utf8Text t{reinterpret_cast<const unsigned char*>(text), length};
    for (std::size_t pos = start; pos < length; pos += t.size_at(pos)) {
        std::size_t n = t.element(pos);
        if (n == 0) continue;
        std::size_t end = pos + n;
        // A joiner is taken in only together with an element after it, so a trailing one stays
        // outside the cluster. Two 4-byte pictographs around a 3-byte joiner give 4 + 3 + 4 = 11
        // bytes.
        while (end < length && t.at(end) == kJoiner) {
            const std::size_t joined = end + t.size_at(end);
            const std::size_t next = joined < length ? t.element(joined) : 0;
            if (next == 0) break;
            end = joined + next;
        }
        *offset = pos;
        *cluster_length = end - pos;
        return true;
    }
    return false;
}

// Overwrites the record without freeing it, so pixels from an earlier render must be released
// first.
bool quarl_emoji_render(const char* text, std::size_t length, int pixel_size,
                        QuarlEmojiBitmap* bitmap) {
    if (!bitmap) return false;
    *bitmap = QuarlEmojiBitmap{};
    if (!text || length == 0 || pixel_size <= 0) return false;
    char first = 0, second = 0;
    if (quarl_emoji_flags_code(text, length, &first, &second) && quarl_emoji_flags_has(first, second))
        return quarl_emoji_flags_render(first, second, pixel_size, bitmap);
    // No system colour-emoji renderer on this platform.
    return false;
}

// Matches the std::malloc in the flag renderer. Clearing the record means that a second call only
// frees null.
void quarl_emoji_free(QuarlEmojiBitmap* bitmap) {
    if (!bitmap) return;
    std::free(bitmap->pixels);
    *bitmap = QuarlEmojiBitmap{};
}

bool quarl_emoji_backend_available() { return false; }

const char* quarl_emoji_backend_name() { return "none"; }

}  // namespace corvane::launcher
