/*
 * Reads a colour font's tables by hand, finds the bitmap glyph of each flag and paints what it
 * finds into one PNG. The character map gives the glyphs of the 26 letters, the ligature table
 * gives the glyph that a letter pair turns into, and the bitmap tables give that glyph's PNG
 * bytes, which are decoded, scaled and placed by pair. Numbers are read through one bounds-checked
 * reader, whose error flag is shared by these steps and never cleared, so one bad read also
 * affects the steps after it.
 */
#include "flag_sheet_builder.h"

#include "launcher/rgba_box_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace launcher_art {

namespace {

constexpr int kLetters = 26;
constexpr std::uint32_t kFirstIndicator = 0x1F1E6;  // regional indicator A

// Big-endian reads that fail softly: a read past the end gives 0 and marks
// the font as broken, so a damaged file yields an error, never a crash.
struct Font {
    std::vector<std::uint8_t> bytes;
    // Sticky: once set, the table search and the loops over font records stop, so a bad count
    // cannot keep them running.
    bool broken = false;

    std::uint32_t u(std::size_t at, int size) {
        // Offsets come from the file and may point anywhere. Testing the position first keeps the
        // subtraction from wrapping round to a huge size.
        if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(size)) {
            broken = true;
            return 0;
        }
        std::uint32_t v = 0;
        // Most significant byte first: 0x01, 0xF1 becomes 0x01F1 on any host.
        for (int i = 0; i < size; ++i) v = (v << 8) | bytes[at + i];
        return v;
    }
    std::uint32_t u8(std::size_t at) { return u(at, 1); }
    std::uint32_t u16(std::size_t at) { return u(at, 2); }
    std::uint32_t u32(std::size_t at) { return u(at, 4); }

    // Offset of a table, 0 when the font has none.
    std::size_t table(const char* tag) {
        const std::uint32_t count = u16(4);
        for (std::uint32_t i = 0; i < count && !broken; ++i) {
            const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
            // The size test must come before the compare, which reads the bytes directly and not
            // through u(). Only the offset of the record is used; the length is ignored, since
            // reads are checked against the whole file.
            if (record + 16 <= bytes.size() && std::memcmp(&bytes[record], tag, 4) == 0) return u32(record + 8);
        }
        return 0;
    }
};

// Glyph ids of the 26 regional indicators from the cmap's format 12 subtable.
bool indicator_glyphs(Font& f, std::uint32_t out[kLetters]) {
    const std::size_t cmap = f.table("cmap");
    if (!cmap) return false;
    // Glyph 0 is a font's missing glyph, so 0 doubles as the mark for a letter not found yet.
    std::fill(out, out + kLetters, 0u);
    const std::uint32_t subtables = f.u16(cmap + 2);
    for (std::uint32_t i = 0; i < subtables && !f.broken; ++i) {
        const std::size_t sub = cmap + f.u32(cmap + 4 + 8 * static_cast<std::size_t>(i) + 4);
        if (f.u16(sub) != 12) continue;
        const std::uint32_t groups = f.u32(sub + 12);
        for (std::uint32_t g = 0; g < groups && !f.broken; ++g) {
            const std::size_t group = sub + 16 + 12 * static_cast<std::size_t>(g);
            const std::uint32_t first = f.u32(group), last = f.u32(group + 4), glyph = f.u32(group + 8);
            for (int k = 0; k < kLetters; ++k) {
                const std::uint32_t cp = kFirstIndicator + static_cast<std::uint32_t>(k);
                // A group maps a run of code points to consecutive glyphs: with first 0x1F1E6 and
                // glyph 100, the letter C (k = 2) gets 102. A later group that matches overwrites
                // an earlier one.
                if (cp >= first && cp <= last) out[k] = glyph + (cp - first);
            }
        }
    }
    // A single unmapped letter is enough to reject the font, and so is a read past its end.
    return !f.broken && std::all_of(out, out + kLetters, [](std::uint32_t g) { return g != 0; });
}

// Coverage index of `glyph` in a coverage table, or -1.
int coverage_index(Font& f, std::size_t coverage, std::uint32_t glyph) {
    const std::uint32_t format = f.u16(coverage);
    // Format 1 lists single glyphs, and the position in the list is the index.
    if (format == 1) {
        const std::uint32_t count = f.u16(coverage + 2);
        for (std::uint32_t i = 0; i < count && !f.broken; ++i)
            if (f.u16(coverage + 4 + 2 * static_cast<std::size_t>(i)) == glyph) return static_cast<int>(i);
    } else if (format == 2) {
        const std::uint32_t count = f.u16(coverage + 2);
        for (std::uint32_t i = 0; i < count && !f.broken; ++i) {
            const std::size_t range = coverage + 4 + 6 * static_cast<std::size_t>(i);
            const std::uint32_t start = f.u16(range), end = f.u16(range + 2), base = f.u16(range + 4);
            // Format 2 stores runs of glyphs: start 40, end 65 and base 0 give glyph 42 the index
            // 2.
            if (glyph >= start && glyph <= end) return static_cast<int>(base + glyph - start);
        }
    }
    return -1;
}

// The flag glyph of every indicator pair: GSUB ligatures of two components
// whose both components are indicators (ligature lookups, also inside
// extension lookups).
std::map<std::pair<int, int>, std::uint32_t> flag_ligatures(Font& f, const std::uint32_t letters[kLetters]) {
    // Keys are letter numbers counted from A = 0, first letter first, so DE is (3, 4).
    std::map<std::pair<int, int>, std::uint32_t> flags;
    const std::size_t gsub = f.table("GSUB");
    if (!gsub) return flags;
    auto letter_of = [&](std::uint32_t glyph) {
        for (int k = 0; k < kLetters; ++k)
            if (letters[k] == glyph) return k;
        return -1;
    };
    const std::size_t lookups = gsub + f.u16(gsub + 8);
    const std::uint32_t lookup_count = f.u16(lookups);
    for (std::uint32_t l = 0; l < lookup_count && !f.broken; ++l) {
        const std::size_t lookup = lookups + f.u16(lookups + 2 + 2 * static_cast<std::size_t>(l));
        std::uint32_t type = f.u16(lookup);
        const std::uint32_t subtables = f.u16(lookup + 4);
        for (std::uint32_t s = 0; s < subtables && !f.broken; ++s) {
            std::size_t sub = lookup + f.u16(lookup + 6 + 2 * static_cast<std::size_t>(s));
            if (type == 7) {  // extension: the real subtable lies further on
                if (f.u16(sub + 2) != 4) continue;
                // This offset counts from the extension subtable itself, so it is read while sub
                // still points there. From here on both kinds of lookup are handled alike.
                sub += f.u32(sub + 4);
            } else if (type != 4) {
                continue;
            }
            const std::size_t coverage = sub + f.u16(sub + 2);
            const std::uint32_t sets = f.u16(sub + 4);
            for (int first = 0; first < kLetters && !f.broken; ++first) {
                // A ligature record does not store its first glyph. The glyph's coverage index
                // picks the set of ligatures that begin with it.
                const int index = coverage_index(f, coverage, letters[first]);
                if (index < 0 || static_cast<std::uint32_t>(index) >= sets) continue;
                const std::size_t set = sub + f.u16(sub + 6 + 2 * static_cast<std::size_t>(index));
                const std::uint32_t ligatures = f.u16(set);
                for (std::uint32_t g = 0; g < ligatures && !f.broken; ++g) {
                    const std::size_t lig = set + f.u16(set + 2 + 2 * static_cast<std::size_t>(g));
                    if (f.u16(lig + 2) != 2) continue;  // the first glyph plus one more
                    const int second = letter_of(f.u16(lig + 4));
                    // emplace keeps an entry that is already there, so the first lookup that forms
                    // a pair decides its glyph.
                    if (second >= 0) flags.emplace(std::make_pair(first, second), f.u16(lig));
                }
            }
        }
    }
    return flags;
}

// The PNG bytes of a glyph in the largest bitmap strike, or nothing.
std::vector<std::uint8_t> glyph_png(Font& f, std::uint32_t glyph) {
    const std::size_t cblc = f.table("CBLC"), cbdt = f.table("CBDT");
    if (!cblc || !cbdt) return {};
    const std::uint32_t sizes = f.u32(cblc + 4);
    std::size_t best = 0;
    std::uint32_t best_ppem = 0;
    for (std::uint32_t i = 0; i < sizes && !f.broken; ++i) {
        const std::size_t size = cblc + 8 + 48 * static_cast<std::size_t>(i);
        const std::uint32_t ppem = f.u8(size + 45);
        // A larger strike whose glyph range leaves this glyph out is passed over. Between strikes
        // of equal size the first one stays.
        if (glyph >= f.u16(size + 40) && glyph <= f.u16(size + 42) && ppem > best_ppem) {
            best = size;
            best_ppem = ppem;
        }
    }
    // Strike records lie behind the CBLC header, so 0 can only mean that none matched.
    if (!best) return {};
    const std::size_t array = cblc + f.u32(best);
    const std::uint32_t count = f.u32(best + 8);
    for (std::uint32_t i = 0; i < count && !f.broken; ++i) {
        const std::size_t entry = array + 8 * static_cast<std::size_t>(i);
        const std::uint32_t first = f.u16(entry), last = f.u16(entry + 2);
        if (glyph < first || glyph > last) continue;
        const std::size_t sub = array + f.u32(entry + 4);
        const std::uint32_t index_format = f.u16(sub), image_format = f.u16(sub + 2);
        const std::size_t data = cbdt + f.u32(sub + 4);
        const std::uint32_t k = glyph - first;
        std::size_t start = 0, end = 0;
        if (index_format == 1) {
            // Offsets count from the data block, and the next glyph's offset marks the end of this
            // one, hence k + 1. Format 3 differs only in its 16-bit offsets.
            start = f.u32(sub + 8 + 4 * static_cast<std::size_t>(k));
            end = f.u32(sub + 8 + 4 * static_cast<std::size_t>(k + 1));
        } else if (index_format == 3) {
            start = f.u16(sub + 8 + 2 * static_cast<std::size_t>(k));
            end = f.u16(sub + 8 + 2 * static_cast<std::size_t>(k + 1));
        } else {
            return {};
        }
        // Glyph metrics (small 5 bytes, big 8, none) come before the length.
        const std::size_t skip = image_format == 17 ? 5 : image_format == 18 ? 8 : image_format == 19 ? 0 : 99;
        // Equal offsets mean that the glyph has no bitmap in this strike.
        if (skip == 99 || end <= start) return {};
        const std::size_t at = data + start + skip;
        const std::uint32_t length = f.u32(at);
        // With start 1000, end 1800 and 5 metric bytes, the length stands at data + 1005 and the
        // PNG begins at data + 1009. The length is checked against the file size before the
        // iterators are formed, because they are not bounds-checked.
        if (f.broken || length > end - start || at + 4 + length > f.bytes.size()) return {};
        return std::vector<std::uint8_t>(f.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                         f.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    }
    return {};
}

}  // namespace

FlagSheetResult build_flag_sheet(const std::string& font_path, const std::string& png_path, int cell_w,
                                 int cell_h) {
    FlagSheetResult result;
    std::ifstream in(font_path, std::ios::binary);
    if (!in) {
        result.error = "cannot read " + font_path;
        return result;
    }
    Font f;
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::uint32_t letters[kLetters];
    if (!indicator_glyphs(f, letters)) {
        result.error = font_path + " maps no regional indicators";
        return result;
    }
    const auto flags = flag_ligatures(f, letters);
    const int sheet_w = cell_w * kLetters, sheet_h = cell_h * kLetters;
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sheet_w) * sheet_h * 4, 0);
    for (const auto& [pair, glyph] : flags) {
        const std::vector<std::uint8_t> png = glyph_png(f, glyph);
        // A flag without a usable bitmap leaves its cell empty and does not end the build; only a
        // sheet without a single flag is an error.
        if (png.empty()) continue;
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
        if (!pixels) continue;
        if (w > 0 && h > 0) {
            // The smaller ratio makes the whole image fit. A 128 x 96 image in a 68 x 64 cell gets
            // 0.53125 and becomes 68 x 51; for DE it then starts at x = 272, y = 198.
            const double scale = std::min(static_cast<double>(cell_w) / w, static_cast<double>(cell_h) / h);
            // A very long, thin image could round to 0 pixels on one side, so each side is at
            // least 1.
            const int dw = std::max(1, static_cast<int>(std::lround(w * scale)));
            const int dh = std::max(1, static_cast<int>(std::lround(h * scale)));
            const int ox = pair.second * cell_w + (cell_w - dw) / 2, oy = pair.first * cell_h + (cell_h - dh) / 2;
            // The target is the flag's top left pixel inside the sheet, and the row step is a
            // whole sheet row, so the scaled pixels land in place without another copy.
            corvane::launcher::rgba_box_filter(pixels, w, h, static_cast<std::size_t>(w) * 4,
                                               &sheet[(static_cast<std::size_t>(oy) * sheet_w + ox) * 4], dw, dh,
                                               static_cast<std::size_t>(sheet_w) * 4);
            ++result.flags;
        }
        // Outside the size test, so that every decoded image is released whether or not it was
        // drawn.
        stbi_image_free(pixels);
    }
    if (result.flags == 0) {
        result.error = font_path + " holds no flag bitmaps";
        return result;
    }
    // When this fails, flags keeps its count while ok stays false, so ok is the field to test.
    if (!stbi_write_png(png_path.c_str(), sheet_w, sheet_h, 4, sheet.data(), sheet_w * 4)) {
        result.error = "cannot write " + png_path;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace launcher_art
