/*
 * Keeps one picture of country flags in memory and cuts single flags out of it, scaled to the
 * wanted height. The picture is a grid of 26 by 26 equal cells, the row chosen by a code's first
 * letter and the column by its second. Loading fills the shared sheet, and the lookup and render
 * calls read it; until a load succeeds they report no flags.
 */
#include "launcher/flag_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_image.h"
#include "launcher/rgba_box_filter.h"

namespace corvane::launcher {

namespace {

constexpr int kLetters = 26;

struct FlagSheet {
    std::vector<std::uint8_t> pixels;  // RGBA
    int width = 0;
    int height = 0;
    int cell_width = 0;
    int cell_height = 0;
    bool present[kLetters][kLetters] = {};
};

// Nothing locks the shared sheet, so a load must not overlap a render on another thread.
FlagSheet& sheet() {
    static FlagSheet s;
    return s;
}

int letter_index(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

}  // namespace

bool quarl_emoji_flags_load(const char* path) {
    int w = 0, h = 0;
    std::uint8_t* rgba = launcher_image_load_png_rgba(path, &w, &h);
    if (!rgba) return false;
    if (w < kLetters || h < kLetters || w % kLetters != 0 || h % kLetters != 0) {
        launcher_image_free(rgba);
        return false;
    }
    // Built aside and moved in at the end, so a load refused above keeps the earlier sheet.
    FlagSheet next;
    next.width = w;
    next.height = h;
    next.cell_width = w / kLetters;
    next.cell_height = h / kLetters;
    next.pixels.assign(rgba, rgba + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    launcher_image_free(rgba);
    // One pixel that is not fully transparent marks a cell as holding a flag; blank cells stay
    // absent.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (next.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3] != 0)
                next.present[y / next.cell_height][x / next.cell_width] = true;
    sheet() = std::move(next);
    return true;
}

bool quarl_emoji_flags_available() { return sheet().width > 0; }

bool quarl_emoji_flags_has(char first, char second) {
    const int i = letter_index(first), j = letter_index(second);
    return quarl_emoji_flags_available() && i >= 0 && j >= 0 && sheet().present[i][j];
}

// F0 9F 87 A9 F0 9F 87 AA gives A9 - A6 = 3 and AA - A6 = 4, so D and E. The outputs are written
// only once both halves are valid, and either may be null.
bool quarl_emoji_flags_code(const char* text, std::size_t length, char* first, char* second) {
    if (!text || length != 8) return false;
    char letters[2];
    for (int k = 0; k < 2; ++k) {
        // U+1F1E6..U+1F1FF: F0 9F 87 A6..BF
        const auto* p = reinterpret_cast<const unsigned char*>(text) + 4 * k;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return false;
        letters[k] = static_cast<char>('A' + (p[3] - 0xA6));
    }
    if (first) *first = letters[0];
    if (second) *second = letters[1];
    return true;
}

bool quarl_emoji_flags_render(char first, char second, int pixel_size, QuarlEmojiBitmap* bitmap) {
    if (!bitmap) return false;
    *bitmap = QuarlEmojiBitmap{};
    if (pixel_size <= 0 || !quarl_emoji_flags_has(first, second)) return false;
    const FlagSheet& s = sheet();
    const int row = letter_index(first), column = letter_index(second);
    const int cw = s.cell_width, ch = s.cell_height, n = pixel_size;
    // Keeps the cell's proportions, rounded to the nearest pixel: a 30 x 20 cell at height 15
    // gives 22.5 + 0.5, so 23 wide.
    const int out_w = static_cast<int>(static_cast<double>(cw) * n / ch + 0.5);
    if (out_w <= 0) return false;
    auto* out = static_cast<std::uint8_t*>(
        std::malloc(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(n) * 4));
    if (!out) return false;
    // Points at the cell's top left pixel; the stride passed below is the whole sheet row, which
    // steps over the neighbouring cells.
    const std::uint8_t* cell =
        s.pixels.data() + (static_cast<std::size_t>(row * ch) * s.width + static_cast<std::size_t>(column * cw)) * 4;
    rgba_box_filter(cell, cw, ch, static_cast<std::size_t>(s.width) * 4, out, out_w, n, static_cast<std::size_t>(out_w) * 4);
    bitmap->width = out_w;
    bitmap->height = n;
    bitmap->pixels = out;
    return true;
}

}  // namespace corvane::launcher
