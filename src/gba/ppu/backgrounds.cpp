// Background layers of every display mode (text, affine and bitmap), each
// drawn into its own line buffer: a colour entry per column and, in bg_drawn,
// one bit per column where the layer shows through its window.
#include <algorithm>
#include <cstring>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/row_context.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

inline bool in_native(std::int32_t x, std::int32_t y) {
    return x >= 0 && x < kNativeColumns && y >= 0 && y < kNativeRows;
}

inline void put(RowContext& c, int n, std::int32_t i, std::uint32_t entry) {
    c.entries[n][i] = static_cast<std::uint16_t>(entry);
    c.bg_drawn[i] = static_cast<std::uint8_t>(c.bg_drawn[i] | (1u << n));
}

// Colour index of one affine-map texel; 0 is transparent. sx, sy must lie in
// the map.
inline std::uint8_t affine_texel(const std::uint8_t* vram, std::uint32_t screen_base,
                                 std::uint32_t char_base, std::int32_t size, std::int32_t sx,
                                 std::int32_t sy) {
    const std::uint8_t tile =
        vram[screen_base + static_cast<std::uint32_t>((sy >> 3) * (size >> 3) + (sx >> 3))];
    return vram[char_base + tile * 64u + static_cast<std::uint32_t>((sy & 7) * 8 + (sx & 7))];
}

std::uint16_t bilinear(const std::uint16_t col[4], std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        std::uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += w[k] * ((col[k] >> shift) & 31u);
        out |= ((sum + 0x8000) >> 16) << shift;
    }
    return static_cast<std::uint16_t>(out);
}

// Control and scroll registers of text background n.
struct TextBg {
    std::uint32_t char_base;
    std::uint32_t screen_base;
    bool c256;
    std::int32_t width;
    std::int32_t height;
    std::int32_t hofs;
    std::int32_t vofs;
};

inline TextBg text_bg(const RowContext& c, int n) {
    const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
    TextBg t;
    t.char_base = ((cnt >> 2) & 3u) * 0x4000u;
    t.c256 = (cnt & 0x80) != 0;
    t.screen_base = ((cnt >> 8) & 31u) * 0x800u;
    t.width = (cnt & 0x4000) ? 512 : 256;
    t.height = (cnt & 0x8000) ? 512 : 256;
    t.hofs = rd16(c.io + 0x10 + 4 * n) & 0x1FF;
    t.vofs = rd16(c.io + 0x12 + 4 * n) & 0x1FF;
    return t;
}

// Where a row's walk through an affine layer starts (texture position of
// view column 0, 20.8 fixed point) and how far it steps per column. Within
// the widest view the walk stays far inside 32 bits.
struct AffineWalk {
    std::int32_t pa;
    std::int32_t pc;
    std::int32_t x;
    std::int32_t y;
};

inline AffineWalk affine_walk(const RowContext& c, const std::uint8_t* regs) {
    AffineWalk w;
    w.pa = rd_s16(regs);
    w.pc = rd_s16(regs + 4);
    w.x = rd_ref28(regs + 8) + c.row * rd_s16(regs + 2) - c.left * w.pa;
    w.y = rd_ref28(regs + 12) + c.row * rd_s16(regs + 6) - c.left * w.pc;
    return w;
}

// Stores eight colour indices (one per byte, 0 transparent) of background n
// at columns i..i+7.
inline void store_indices(RowContext& c, int n, std::int32_t i, std::uint64_t indices) {
    const U16x8 lanes = widen_bytes(indices);
    std::memcpy(c.entries[n].at0() + i, &lanes, sizeof lanes);
    const std::uint64_t shown = nonzero_bytes(indices) >> 7;
    std::uint8_t* drawn = c.bg_drawn.at0() + i;
    store64(drawn, load64(drawn) | ((shown << n) & load64(c.ctrl.at0() + i)));
}

// Columns [lo, hi) of an affine background of 128 << SizeShift pixels
// square, whose walk stays inside the map there (or wraps). The positions of
// eight columns are turned into map cells and texel offsets together in
// vector registers; only the two dependent reads per texel stay scalar.
template <int SizeShift>
void draw_affine_row(RowContext& c, int n, const AffineWalk& walk, std::int32_t lo, std::int32_t hi,
                     const std::uint8_t* map, const std::uint8_t* chars) {
    constexpr std::int16_t kMask = (128 << SizeShift) - 1;
    constexpr int kRowShift = 4 + SizeShift;  // map rows of size / 8 tiles
    const I32x4 ramp = {0, 1, 2, 3};
    I32x4 x = (I32x4{} + walk.x + lo * walk.pa) + ramp * walk.pa;
    I32x4 y = (I32x4{} + walk.y + lo * walk.pc) + ramp * walk.pc;
    const I32x4 step_x = I32x4{} + 4 * walk.pa;
    const I32x4 step_y = I32x4{} + 4 * walk.pc;
    for (std::int32_t i = lo; i < hi; i += 8) {
        // Columns past hi wrap into the map too; their texels are dropped.
        const Lanes sx = narrow_lanes(x >> 8, (x + step_x) >> 8) & kMask;
        const Lanes sy = narrow_lanes(y >> 8, (y + step_y) >> 8) & kMask;
        x += step_x + step_x;
        y += step_y + step_y;
        const Lanes cell = ((sy >> 3) << kRowShift) + (sx >> 3);
        const Lanes offset = ((sy & 7) << 3) | (sx & 7);
        std::uint64_t indices = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t tile = map[static_cast<std::uint16_t>(cell[k])];
            indices |= std::uint64_t{chars[tile * 64u + static_cast<std::uint16_t>(offset[k])]}
                       << (8 * k);
        }
        if (hi - i < 8) indices &= ~0ull >> (8 * (8 - (hi - i)));
        store_indices(c, n, i, indices);
    }
}

// Text background walked a tile at a time: one map entry and one tile row
// per eight columns, decoded together and stored as a whole. With
// SkipCovered, tiles whose eight columns already show two nearer layers are
// not drawn: they could never be seen.
template <bool C256, bool SkipCovered>
void draw_text_row(RowContext& c, int n) {
    const TextBg t = text_bg(c, n);
    const std::int32_t sy = (t.vofs + c.row) & (t.height - 1);
    // The map row: one screen block of 32 tiles, or two side by side.
    const std::uint8_t* map_row =
        c.vram + t.screen_base +
        (sy >= 256 ? static_cast<std::uint32_t>(t.width / 256) * 2048u : 0u) +
        static_cast<std::uint32_t>((sy >> 3) & 31) * 64u;
    const std::int32_t sx0 = (t.hofs - c.left) & (t.width - 1);
    const std::int32_t tile_mask = t.width / 8 - 1;
    const std::uint8_t* chars = c.vram + t.char_base;
    const std::uint32_t flip_y = static_cast<std::uint32_t>(sy & 7);
    std::uint16_t* entries = c.entries[n].at0();
    std::uint8_t* drawn = c.bg_drawn.at0();
    const std::uint8_t* ctrl = c.ctrl.at0();
    const std::int32_t width = c.width;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;

    std::int32_t col = -(sx0 & 7);
    std::int32_t tx = sx0 >> 3;
    while (col < width) {
        // The tiles up to the end of this screen block or of the row.
        const std::int32_t run = std::min(32 - (tx & 31), (width - col + 7) >> 3);
        const std::uint8_t* map = map_row + (tx >> 5) * 2048 + (tx & 31) * 2;
        tx = (tx + run) & tile_mask;
        for (const std::uint8_t* end = map + 2 * run; map != end; map += 2, col += 8) {
            const std::uint64_t before = load64(drawn + col);
            if constexpr (SkipCovered) {
                // Two or more layer bits in every byte.
                const std::uint64_t pairs = ((before | (kOnes << 7)) - kOnes) & before;
                if (nonzero_bytes(pairs) == (kOnes << 7)) continue;
            }
            const std::uint16_t entry = rd16(map);
            const std::uint32_t tile = entry & 0x3FFu;
            const std::uint32_t py = flip_y ^ (((entry >> 11) & 1u) * 7u);
            std::uint64_t texels;
            std::uint64_t bank = 0;
            if constexpr (C256) {
                // Rows are aligned to their size: wholly inside video RAM or past it.
                const std::uint32_t addr = t.char_base + tile * 64u + py * 8u;
                if (addr >= kVramSize) continue;
                texels = le64(c.vram + addr);
            } else {
                texels = spread_nibbles(le32(chars + tile * 32u + py * 4u));
                bank = (entry >> 12) * 0x1010101010101010ull;
            }
            if (entry & 0x400) texels = __builtin_bswap64(texels);
            const std::uint64_t shown = nonzero_bytes(texels) >> 7;
            if (shown == 0) continue;
            // The bank lands in transparent columns too; they are not drawn.
            const U16x8 lanes = widen_bytes(texels | bank);
            std::memcpy(entries + col, &lanes, sizeof lanes);
            store64(drawn + col, before | ((shown << n) & load64(ctrl + col)));
        }
    }
}

template <bool SkipCovered>
void draw_text_bg_plain(RowContext& c, int n) {
    if (rd16(c.io + 0x08 + 2 * n) & 0x80) {
        draw_text_row<true, SkipCovered>(c, n);
    } else {
        draw_text_row<false, SkipCovered>(c, n);
    }
}

// Text background of a widened row with margin hooks installed: every column
// goes through the hooks one at a time, in the order the hooks expect.
void draw_text_bg_hooked(RowContext& c, int n, bool xy_hook, bool x_hook) {
    const TextBg t = text_bg(c, n);
    const auto bg = static_cast<std::uint32_t>(n);
    const WsTilemapProvider tilemap = g_ws_tilemap_provider;
    const bool authored = g_ws_authored_margin_layers != 0;
    const std::uint8_t layer_bit = static_cast<std::uint8_t>(1u << n);

    for (int i = 0; i < c.width; ++i) {
        std::int32_t x = i - c.left;
        std::int32_t y = c.row;
        std::uint8_t ctrl = c.ctrl[i];
        // Margin content the game authors itself ignores the window layer bits.
        const bool forced = authored && !in_native(x, y);
        bool moved = false;
        if (xy_hook) {
            std::int32_t xo = x, yo = y;
            const int r = g_ws_bg_xy_provider(bg, x, y, &xo, &yo);
            if (r < 0) continue;
            if (r > 0) {
                moved = true;
                x = xo;
                y = yo;
                ctrl = window_control_at(c, x, y);
                if (x >= 0 && x < kNativeColumns && !((ctrl >> n) & 1)) continue;
            }
        }
        if (!moved) {
            if (!forced && !((ctrl >> n) & 1)) continue;
            if (x_hook) {
                std::int32_t xo = x;
                const int r = g_ws_bg_x_provider(bg, static_cast<std::uint32_t>(i), y, &xo);
                if (r < 0) continue;
                if (r > 0) {
                    const bool was_outside = x < 0 || x >= kNativeColumns;
                    x = xo;
                    if (was_outside && x >= 0 && x < kNativeColumns &&
                        !((window_control_at(c, x, y) >> n) & 1)) {
                        continue;
                    }
                }
            }
        }

        // Hook positions may be anything; wrap them without signed overflow.
        const auto sx = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(t.hofs) + static_cast<std::uint32_t>(x)) &
            static_cast<std::uint32_t>(t.width - 1));
        const auto sy = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(t.vofs) + static_cast<std::uint32_t>(y)) &
            static_cast<std::uint32_t>(t.height - 1));
        const std::uint32_t block =
            static_cast<std::uint32_t>((sx >> 8) + (sy >= 256 ? t.width / 256 : 0));
        const std::uint32_t entry_addr =
            t.screen_base + block * 2048u +
            static_cast<std::uint32_t>(((sy >> 3) & 31) * 64 + ((sx >> 3) & 31) * 2);
        std::uint16_t entry = rd16(c.vram + entry_addr);
        if (tilemap && !in_native(x, y)) {
            std::uint16_t supplied = entry;
            const int r = tilemap(bg, x, y, &supplied);
            if (r == 1) {
                entry = supplied;
            } else if (r != 2) {
                continue;
            }
        }
        const std::uint32_t tile = entry & 0x3FFu;
        std::int32_t px = sx & 7;
        std::int32_t py = sy & 7;
        if (entry & 0x400) px = 7 - px;
        if (entry & 0x800) py = 7 - py;
        std::uint32_t index;
        if (t.c256) {
            const std::uint32_t addr =
                t.char_base + tile * 64u + static_cast<std::uint32_t>(py * 8 + px);
            if (addr >= kVramSize) continue;
            index = c.vram[addr];
            if (index == 0) continue;
        } else {
            const std::uint8_t byte =
                c.vram[t.char_base + tile * 32u + static_cast<std::uint32_t>(py * 4 + px / 2)];
            const std::uint32_t nibble = (px & 1) ? (byte >> 4) : (byte & 15u);
            if (nibble == 0) continue;
            index = (entry >> 12) * 16u + nibble;
        }
        put(c, n, i, index);
        // A moved sample takes its effects bit from where it came from.
        if (moved) {
            c.moved_effects = true;
            c.effects[i] = static_cast<std::uint8_t>((ctrl & 0x20) ? (c.effects[i] | layer_bit)
                                                                   : (c.effects[i] & ~layer_bit));
        }
    }
}

// Affine background with bilinear filtering (a widened-view option): every
// column fetches its four neighbouring texels.
void draw_affine_filtered(RowContext& c, int n, const AffineWalk& walk, std::uint32_t screen_base,
                          std::uint32_t char_base, std::int32_t size, bool wrap) {
    const DirectSlot slot = direct_slot(c, n == 2 ? kSlotBg2 : kSlotBg3);
    std::int32_t x0 = walk.x, y0 = walk.y;
    for (int i = 0; i < c.width; ++i, x0 += walk.pa, y0 += walk.pc) {
        if (!((c.ctrl[i] >> n) & 1)) continue;
        std::int32_t sx = x0 >> 8, sy = y0 >> 8;
        if (wrap) {
            sx &= size - 1;
            sy &= size - 1;
        } else if (sx < 0 || sx >= size || sy < 0 || sy >= size) {
            continue;
        }
        const std::uint8_t index = affine_texel(c.vram, screen_base, char_base, size, sx, sy);
        if (index == 0) continue;
        std::uint16_t color = c.colour(index);
        std::int32_t nx = sx + 1, ny = sy + 1;
        bool usable = true;
        if (wrap) {
            nx &= size - 1;
            ny &= size - 1;
        } else if (nx >= size || ny >= size) {
            usable = false;
        }
        if (usable) {
            const std::uint8_t i1 = affine_texel(c.vram, screen_base, char_base, size, nx, sy);
            const std::uint8_t i2 = affine_texel(c.vram, screen_base, char_base, size, sx, ny);
            const std::uint8_t i3 = affine_texel(c.vram, screen_base, char_base, size, nx, ny);
            if (i1 && i2 && i3) {
                const std::uint16_t cols[4] = {color, c.colour(i1), c.colour(i2), c.colour(i3)};
                color = bilinear(cols, static_cast<std::uint32_t>(x0) & 255u,
                                 static_cast<std::uint32_t>(y0) & 255u);
            }
        }
        slot.colors[i] = color;
        put(c, n, i, slot.entry0 + static_cast<std::uint32_t>(i));
    }
}

}  // namespace

template <bool Wide>
void draw_text_bg(RowContext& c, int n) {
    c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | (1u << n));
    if constexpr (Wide) {
        const bool xy_hook = g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> n) & 1);
        const bool x_hook = g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> n) & 1);
        if (xy_hook || x_hook || g_ws_tilemap_provider || g_ws_authored_margin_layers != 0) {
            draw_text_bg_hooked(c, n, xy_hook, x_hook);
            return;
        }
    }
    draw_text_bg_plain<false>(c, n);
}

void draw_text_bgs_front_to_back(RowContext& c) {
    int order[4], count = 0;
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < 4; ++n) {
            if (((c.dispcnt >> (8 + n)) & 1) && (rd16(c.io + 0x08 + 2 * n) & 3) == p) {
                order[count++] = n;
            }
        }
    }
    for (int k = 0; k < count; ++k) {
        c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | (1u << order[k]));
        if (k < 2) {
            draw_text_bg_plain<false>(c, order[k]);
        } else {
            draw_text_bg_plain<true>(c, order[k]);
        }
    }
}

template <bool Wide>
void draw_affine_bg(RowContext& c, int n) {
    c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | (1u << n));
    const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
    const std::uint32_t char_base = ((cnt >> 2) & 3u) * 0x4000u;
    const std::uint32_t screen_base = ((cnt >> 8) & 31u) * 0x800u;
    const std::int32_t size = 128 << (cnt >> 14);
    const bool wrap = (cnt & 0x2000) != 0;
    const std::uint8_t* regs = c.io + 0x20 + 0x10 * (n - 2);
    const AffineWalk walk = affine_walk(c, regs);

    if constexpr (Wide) {
        if (g_ws_affine_filter_enabled != 0 && g_ws_affine_filter_provider &&
            g_ws_affine_filter_provider(
                static_cast<std::uint32_t>(n), c.row, static_cast<std::uint32_t>(cnt >> 8),
                static_cast<std::int32_t>(le32(regs + 8) & 0x0FFFFFFFu)) != 0) {
            draw_affine_filtered(c, n, walk, screen_base, char_base, size, wrap);
            return;
        }
    }

    std::int32_t lo = 0, hi = c.width;
    if (!wrap) {
        clip_walk(walk.x, walk.pa, size * 256, lo, hi);
        clip_walk(walk.y, walk.pc, size * 256, lo, hi);
    }
    const std::uint8_t* map = c.vram + screen_base;
    const std::uint8_t* chars = c.vram + char_base;
    switch (cnt >> 14) {
        case 0:
            draw_affine_row<0>(c, n, walk, lo, hi, map, chars);
            break;
        case 1:
            draw_affine_row<1>(c, n, walk, lo, hi, map, chars);
            break;
        case 2:
            draw_affine_row<2>(c, n, walk, lo, hi, map, chars);
            break;
        default:
            draw_affine_row<3>(c, n, walk, lo, hi, map, chars);
            break;
    }
}

namespace {

// Pixel numbers (column + Width x row) of the bitmap along a clipped walk,
// eight columns at a time, computed in vector registers.
template <std::int32_t Width>
struct BitmapWalk {
    I32x4 x, y, step_x, step_y;

    BitmapWalk(const AffineWalk& w, std::int32_t lo) {
        const I32x4 ramp = {0, 1, 2, 3};
        x = (I32x4{} + w.x + lo * w.pa) + ramp * w.pa;
        y = (I32x4{} + w.y + lo * w.pc) + ramp * w.pc;
        step_x = I32x4{} + 4 * w.pa;
        step_y = I32x4{} + 4 * w.pc;
    }

    void next8(std::int32_t (&pixel)[8]) {
        for (int h = 0; h < 2; ++h) {
            const I32x4 p = (x >> 8) + (y >> 8) * Width;
            std::memcpy(pixel + 4 * h, &p, sizeof p);
            x += step_x;
            y += step_y;
        }
    }
};

template <std::int32_t Width>
void draw_paletted_bitmap(RowContext& c, const std::uint8_t* pixels, const AffineWalk& walk,
                          std::int32_t lo, std::int32_t hi) {
    BitmapWalk<Width> w(walk, lo);
    alignas(16) std::int32_t pixel[8];
    for (std::int32_t i = lo; i < hi; i += 8) {
        w.next8(pixel);
        const std::int32_t count = std::min(8, hi - i);
        std::uint64_t indices = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            indices |= std::uint64_t{pixels[pixel[k]]} << (8 * k);
        }
        store_indices(c, 2, i, indices);
    }
}

template <std::int32_t Width>
void draw_direct_bitmap(RowContext& c, const std::uint8_t* pixels, const AffineWalk& walk,
                        std::int32_t lo, std::int32_t hi) {
    std::uint16_t* entries = c.entries[2].at0();
    std::uint8_t* drawn = c.bg_drawn.at0();
    const std::uint8_t* ctrl = c.ctrl.at0();
    const DirectSlot slot = direct_slot(c, kSlotBg2);
    std::uint16_t* colors = slot.colors;
    const U16x8 ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    BitmapWalk<Width> w(walk, lo);
    alignas(16) std::int32_t pixel[8];
    for (std::int32_t i = lo; i < hi; i += 8) {
        w.next8(pixel);
        const std::int32_t count = std::min(8, hi - i);
        if (count == 8) {
#pragma GCC unroll 8
            for (std::int32_t k = 0; k < 8; ++k) colors[i + k] = rd16(pixels + 2 * pixel[k]);
        } else {
            for (std::int32_t k = 0; k < count; ++k) colors[i + k] = rd16(pixels + 2 * pixel[k]);
        }
        const U16x8 lanes =
            ramp + static_cast<std::uint16_t>(slot.entry0 + static_cast<std::uint32_t>(i));
        std::memcpy(entries + i, &lanes, sizeof lanes);
        const std::uint64_t present = ~0ull >> (8 * (8 - count)) & 0x0404040404040404ull;
        store64(drawn + i, load64(drawn + i) | (present & load64(ctrl + i)));
    }
}

}  // namespace

void draw_bitmap_bg(RowContext& c) {
    c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | 4u);
    const std::uint32_t mode = c.dispcnt & 7u;
    const std::int32_t width = mode == 5 ? 160 : 240;
    const std::int32_t height = mode == 5 ? 128 : 160;
    const std::uint32_t base = (mode != 3 && (c.dispcnt & 0x10)) ? 0xA000u : 0u;
    const AffineWalk walk = affine_walk(c, c.io + 0x20);
    std::int32_t lo = 0, hi = c.width;
    clip_walk(walk.x, walk.pa, width * 256, lo, hi);
    clip_walk(walk.y, walk.pc, height * 256, lo, hi);
    if (hi <= lo) return;

    // Every bitmap pixel of every mode and page lies inside video RAM.
    const std::uint8_t* pixels = c.vram + base;
    if (mode == 4) {
        draw_paletted_bitmap<240>(c, pixels, walk, lo, hi);
    } else if (mode == 5) {
        draw_direct_bitmap<160>(c, pixels, walk, lo, hi);
    } else {
        draw_direct_bitmap<240>(c, pixels, walk, lo, hi);
    }
}

template void draw_text_bg<false>(RowContext&, int);
template void draw_text_bg<true>(RowContext&, int);
template void draw_affine_bg<false>(RowContext&, int);
template void draw_affine_bg<true>(RowContext&, int);

}  // namespace gba::ppu_detail
