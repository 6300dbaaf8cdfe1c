// Reference renderer: background layers of every display mode (text, affine
// and bitmap).
#include <algorithm>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/widescreen_hooks.h"
#include "ppu_reference/reference_row_context.h"

namespace ppu_reference::detail {

namespace {

// Draws one row of a background into a RowContext, for text maps, affine maps and bitmap frames.
// Each drawer decodes the layer's registers, walks the columns, looks up a texel and passes a
// colour with its depth key and blend roles to c.insert. The window control bytes in c.ctrl decide
// which columns a layer may touch, so they have to be filled first. Text layers are walked by tile
// runs unless margin hooks are installed; then a slower path asks the hooks column by column.
inline bool in_native(std::int32_t x, std::int32_t y) {
    return x >= 0 && x < kNativeColumns && y >= 0 && y < kNativeRows;
}

// Colour index of one affine-map texel; 0 is transparent. sx, sy must lie in
// the map.
inline std::uint8_t affine_texel(const std::uint8_t* vram, std::uint32_t screen_base,
                                 std::uint32_t char_base, std::int32_t size, std::int32_t sx,
                                 std::int32_t sy) {
    // Map entries are one byte, size / 8 to a row: with size 256, texel (20, 9) uses entry 32 + 2
    // = 34, then byte 8 + 4 = 12 of that tile. The highest map address is 0x137FF, so no range
    // check is needed.
    const std::uint8_t tile =
        vram[screen_base + static_cast<std::uint32_t>((sy >> 3) * (size >> 3) + (sx >> 3))];
    return vram[char_base + tile * 64u + static_cast<std::uint32_t>((sy & 7) * 8 + (sx & 7))];
}

inline std::uint16_t bg_color(const std::uint8_t* palette, std::uint32_t index) {
    return rd16(palette + index * 2);
}

// The colours are the texel itself, then its right, lower and diagonal neighbours. The weights sum
// to 65536, so adding 0x8000 rounds to nearest and no channel can pass 31 and spill into the next.
// With fx 128 and fy 0, channels 10 and 21 give 32768 * 31 + 32768 = 1048576, which is 16. Bit 15
// is dropped.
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

// Front-to-back order of background n: priority first, then the number.
inline std::int32_t bg_key(std::uint16_t cnt, int n) {
    // Priority 1 on background 2 gives 256 + 128 + 2 = 386, ahead of priority 2 on background 0 at
    // 640.
    return (cnt & 3) * 256 + 128 + n;
}

// Control and scroll registers of text background n, read once per row by
// whichever walker draws it.
struct TextBg {
    std::int32_t key;
    std::uint32_t char_base;
    std::uint32_t screen_base;
    bool c256;
    std::int32_t width;
    std::int32_t height;
    std::int32_t hofs;
    std::int32_t vofs;
    bool first_bld;
    bool second;
};

// For background 0, a control value of 0x4A85 gives key 384, tiles at 0x4000, one byte per pixel,
// the map at 0x5000 and a size of 512 by 256. Sizes are powers of two, so callers wrap with size -
// 1.
inline TextBg text_bg(const RowContext& c, int n) {
    const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
    TextBg t;
    t.key = bg_key(cnt, n);
    t.char_base = ((cnt >> 2) & 3u) * 0x4000u;
    t.c256 = (cnt & 0x80) != 0;
    t.screen_base = ((cnt >> 8) & 31u) * 0x800u;
    t.width = (cnt & 0x4000) ? 512 : 256;
    t.height = (cnt & 0x8000) ? 512 : 256;
    t.hofs = rd16(c.io + 0x10 + 4 * n) & 0x1FF;
    t.vofs = rd16(c.io + 0x12 + 4 * n) & 0x1FF;
    t.first_bld = (c.bldcnt >> n) & 1;
    t.second = (c.bldcnt >> (8 + n)) & 1;
    return t;
}

// Where a row's walk through an affine layer starts (texture position of
// view column 0, 20.8 fixed point) and how far it steps per column.
struct AffineWalk {
    std::int32_t pa;
    std::int32_t pc;
    std::int32_t x;
    std::int32_t y;
};

// The row step is multiplied out, not accumulated, so a row can be drawn on its own, even a
// negative one in the top margin. With pa 0x100, reference 0 and 40 left margin columns, x starts
// at -10240, which is texel -40.
inline AffineWalk affine_walk(const RowContext& c, const std::uint8_t* regs) {
    AffineWalk w;
    w.pa = rd_s16(regs);
    w.pc = rd_s16(regs + 4);
    w.x = rd_ref28(regs + 8) + c.row * rd_s16(regs + 2) - c.left * w.pa;
    w.y = rd_ref28(regs + 12) + c.row * rd_s16(regs + 6) - c.left * w.pc;
    return w;
}

// Text background walked a tile run at a time: one map entry and one tile row
// per eight columns. Serves every row that no margin hook can change.
void draw_text_bg_plain(RowContext& c, int n, bool keep) {
    const TextBg t = text_bg(c, n);
    const std::uint8_t layer_bit = static_cast<std::uint8_t>(1u << n);
    const GbaForeignObjFocusTransform* focus = g_foreign_obj_focus;

    const std::int32_t sy = (t.vofs + c.row) & (t.height - 1);
    // The map is stored in 2048-byte blocks of 32 by 32 entries, and the lower half follows one
    // block in a narrow map, two in a wide one. In a 512 by 512 map, sy 300 lies 4096 + 5 * 64 =
    // 4416 bytes in.
    const std::uint32_t map_row =
        t.screen_base + (sy >= 256 ? static_cast<std::uint32_t>(t.width / 256) * 2048u : 0u) +
        static_cast<std::uint32_t>((sy >> 3) & 31) * 64u;
    const bool keep_row = keep && c.row >= focus->dst_y && c.row < focus->dst_y + focus->dst_h &&
                          (sy >> 3) >= focus->src_tile_y &&
                          (sy >> 3) < focus->src_tile_y + focus->src_tile_h;

    for (std::int32_t i = 0; i < c.width;) {
        const std::int32_t x = i - c.left;
        const std::int32_t sx = (t.hofs + x) & (t.width - 1);
        const std::int32_t first_px = sx & 7;
        const std::int32_t run = std::min(8 - first_px, c.width - i);
        const std::int32_t col0 = i;
        // Advanced before the continue below; otherwise a skipped tile would be retried forever.
        i += run;
        const std::uint16_t entry =
            rd16(c.vram + map_row + static_cast<std::uint32_t>(sx >> 8) * 2048u +
                 static_cast<std::uint32_t>((sx >> 3) & 31) * 2u);
        const std::uint32_t tile = entry & 0x3FFu;
        const std::int32_t hmask = (entry & 0x400) ? 7 : 0;
        const std::int32_t py = (sy & 7) ^ ((entry & 0x800) ? 7 : 0);
        const std::int32_t tx = sx >> 3;
        const bool keep_run =
            keep_row && tx >= focus->src_tile_x && tx < focus->src_tile_x + focus->src_tile_w;
        const std::uint8_t* texels;
        if (t.c256) {
            const std::uint32_t addr =
                t.char_base + tile * 64u + static_cast<std::uint32_t>(py) * 8u;
            // At one byte per pixel a tile row can start as high as 0xC000 + 1023 * 64 + 56 =
            // 0x1BFF8, beyond video memory, and is then left transparent. The 16-colour form ends
            // at 0x13FFF at most and needs no check.
            if (addr >= kVramSize) continue;
            texels = c.vram + addr;
        } else {
            texels = c.vram + t.char_base + tile * 32u + static_cast<std::uint32_t>(py) * 4u;
        }
        const std::uint32_t bank = static_cast<std::uint32_t>(entry >> 12) * 16u;
        for (std::int32_t k = 0; k < run; ++k) {
            const std::int32_t col = col0 + k;
            const std::uint8_t ctrl = c.ctrl[col];
            // Kept runs skip the depth test because their pixels are recorded even when a nearer
            // layer covers them. The window's layer bit still applies.
            if (!(ctrl & layer_bit) || (!keep_run && !c.could_show(col, t.key))) continue;
            const std::int32_t px = (first_px + k) ^ hmask;
            std::uint32_t index;
            if (t.c256) {
                index = texels[px];
                if (index == 0) continue;
            } else {
                const std::uint8_t byte = texels[px >> 1];
                const std::uint32_t nibble = (px & 1) ? (byte >> 4) : (byte & 15u);
                if (nibble == 0) continue;
                index = bank + nibble;
            }
            const LayerPixel p =
                make_pixel(bg_color(c.palette, index), t.key, static_cast<std::uint8_t>(n),
                           t.first_bld && ((ctrl >> 5) & 1), t.second);
            c.insert(col, p);
            if (keep_run) {
                // Tested per column, since a kept tile may straddle the rectangle's edge.
                // draw_foreign_layers later puts these pixels in place of the foreign background.
                const std::int32_t sxcol = col - c.left;
                if (sxcol >= focus->dst_x && sxcol < focus->dst_x + focus->dst_w) {
                    c.kept[col] = p;
                    c.any_kept = true;
                }
            }
        }
    }
}

// Text background of a widened row with margin hooks installed: every column
// goes through the hooks one at a time.
void draw_text_bg_hooked(RowContext& c, int n, bool xy_hook, bool x_hook) {
    const TextBg t = text_bg(c, n);
    const auto bg = static_cast<std::uint32_t>(n);
    const WsTilemapProvider tilemap = g_ws_tilemap_provider;
    const bool authored = g_ws_authored_margin_layers != 0;

    for (int i = 0; i < c.width; ++i) {
        std::int32_t x = i - c.left;
        std::int32_t y = c.row;
        std::uint8_t ctrl = c.ctrl[i];
        // Margin content the game authors itself ignores the window layer bits.
        const bool forced = authored && !in_native(x, y);
        bool moved = false;
        if (xy_hook) {
            std::int32_t xo = x, yo = y;
            // A negative result leaves the column empty, zero keeps the position and a positive
            // one moves it to (xo, yo).
            const int r = g_ws_bg_xy_provider(bg, x, y, &xo, &yo);
            if (r < 0) continue;
            if (r > 0) {
                moved = true;
                x = xo;
                y = yo;
                // After a move the window is judged at the new position, for blending as well. Its
                // layer bit hides the pixel only if x lands in a native column.
                ctrl = window_control_at(c, x, y);
                if (x >= 0 && x < kNativeColumns && !((ctrl >> n) & 1)) continue;
            }
        }
        if (!moved) {
            if (!forced && !((ctrl >> n) & 1)) continue;
            if (x_hook) {
                std::int32_t xo = x;
                // This hook receives the view column i, not the native x that the two-axis hook
                // gets.
                const int r = g_ws_bg_x_provider(bg, static_cast<std::uint32_t>(i), y, &xo);
                if (r < 0) continue;
                if (r > 0) {
                    // A margin column that borrows from a native column also obeys the window
                    // there. ctrl is not replaced, so blending still follows the original column.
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
            // 1 takes the supplied entry, 2 keeps the one from video memory and any other result
            // leaves the column empty. Columns the hooks moved into the native area are not
            // offered.
            const int r = tilemap(bg, x, y, &supplied);
            if (r == 1) {
                entry = supplied;
            } else if (r != 2) {
                continue;
            }
        }
        // Checked only after the hooks: they see every column they are
        // offered, whatever ends up in front of it.
        if (!c.could_show(i, t.key)) continue;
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
        c.insert(i, make_pixel(bg_color(c.palette, index), t.key, static_cast<std::uint8_t>(n),
                               t.first_bld && ((ctrl >> 5) & 1), t.second));
    }
}

}  // namespace

// A tilemap provider or an authored margin layer forces the hooked path even if neither position
// hook covers this layer. g_foreign_obj_focus is dereferenced once keep_tiles is set, so that flag
// must not be set without it.
template <bool Wide>
void draw_text_bg(RowContext& c, int n) {
    if constexpr (Wide) {
        const bool xy_hook = g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> n) & 1);
        const bool x_hook = g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> n) & 1);
        if (xy_hook || x_hook || g_ws_tilemap_provider || g_ws_authored_margin_layers != 0) {
            draw_text_bg_hooked(c, n, xy_hook, x_hook);
            return;
        }
        draw_text_bg_plain(c, n, false);
    } else {
        draw_text_bg_plain(c, n, c.keep_tiles && ((g_foreign_obj_focus->bg_layers >> n) & 1));
    }
}

// n must be 2 or 3, because the affine register block is found from n - 2. The position advances
// in the loop header, so columns skipped with continue still move it along.
template <bool Wide>
void draw_affine_bg(RowContext& c, int n) {
    const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
    const std::int32_t key = bg_key(cnt, n);
    const std::uint32_t char_base = ((cnt >> 2) & 3u) * 0x4000u;
    const std::uint32_t screen_base = ((cnt >> 8) & 31u) * 0x800u;
    const std::int32_t size = 128 << (cnt >> 14);
    const bool wrap = (cnt & 0x2000) != 0;
    const std::uint8_t* regs = c.io + 0x20 + 0x10 * (n - 2);
    auto [pa, pc, x0, y0] = affine_walk(c, regs);
    const bool first_bld = (c.bldcnt >> n) & 1;
    const bool second = (c.bldcnt >> (8 + n)) & 1;

    bool filter = false;
    if constexpr (Wide) {
        // Asked at most once per row; a nonzero answer turns smoothing on for every column of it.
        filter = g_ws_affine_filter_enabled != 0 && g_ws_affine_filter_provider &&
                 g_ws_affine_filter_provider(
                     static_cast<std::uint32_t>(n), c.row, static_cast<std::uint32_t>(cnt >> 8),
                     static_cast<std::int32_t>(le32(regs + 8) & 0x0FFFFFFFu)) != 0;
    }

    for (int i = 0; i < c.width; ++i, x0 += pa, y0 += pc) {
        const std::uint8_t ctrl = c.ctrl[i];
        if (!((ctrl >> n) & 1) || !c.could_show(i, key)) continue;
        // The shift rounds down, so x0 = -1 is texel -1 and falls outside; on a wrapping 128-wide
        // map it becomes 127.
        std::int32_t sx = x0 >> 8, sy = y0 >> 8;
        if (wrap) {
            sx &= size - 1;
            sy &= size - 1;
        } else if (sx < 0 || sx >= size || sy < 0 || sy >= size) {
            continue;
        }
        const std::uint8_t index = affine_texel(c.vram, screen_base, char_base, size, sx, sy);
        if (index == 0) continue;
        std::uint16_t color = bg_color(c.palette, index);
        if (filter) {
            // Smoothing needs all four texels. At the last column or row of a map that does not
            // wrap, or beside a transparent neighbour, the unfiltered colour stays.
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
                    const std::uint16_t cols[4] = {color, bg_color(c.palette, i1),
                                                   bg_color(c.palette, i2),
                                                   bg_color(c.palette, i3)};
                    color = bilinear(cols, static_cast<std::uint32_t>(x0) & 255u,
                                     static_cast<std::uint32_t>(y0) & 255u);
                }
            }
        }
        c.insert(i, make_pixel(color, key, static_cast<std::uint8_t>(n),
                               first_bld && ((ctrl >> 5) & 1), second));
    }
}

// Bitmap frames belong to background 2 and use its control, affine, window and blend bits.
// Positions outside the frame are skipped, whatever the wrap bit says. Mode 4 goes through the
// palette and treats index 0 as transparent; the direct-colour modes draw every value, 0 included.
template <bool Wide>
void draw_bitmap_bg(RowContext& c) {
    const std::uint32_t mode = c.dispcnt & 7u;
    const std::uint16_t cnt = rd16(c.io + 0x0C);
    const std::int32_t key = bg_key(cnt, 2);
    const std::int32_t width = mode == 5 ? 160 : 240;
    const std::int32_t height = mode == 5 ? 128 : 160;
    const std::uint32_t bpp = mode == 4 ? 1 : 2;
    const std::uint32_t base = (mode != 3 && (c.dispcnt & 0x10)) ? 0xA000u : 0u;
    auto [pa, pc, x0, y0] = affine_walk(c, c.io + 0x20);
    const bool first_bld = (c.bldcnt >> 2) & 1;
    const bool second = (c.bldcnt >> 10) & 1;

    for (int i = 0; i < c.width; ++i, x0 += pa, y0 += pc) {
        const std::uint8_t ctrl = c.ctrl[i];
        if (!((ctrl >> 2) & 1) || !c.could_show(i, key)) continue;
        const std::int32_t sx = x0 >> 8, sy = y0 >> 8;
        if (sx < 0 || sx >= width || sy < 0 || sy >= height) continue;
        // Mode 4 on the second page, texel (10, 2): 0xA000 + 10 + 480 = 0xA1EA.
        const std::uint32_t offset = base + static_cast<std::uint32_t>(sx + width * sy) * bpp;
        if (offset + bpp > kVramSize) continue;
        std::uint16_t color;
        if (bpp == 1) {
            const std::uint8_t index = c.vram[offset];
            if (index == 0) continue;
            color = bg_color(c.palette, index);
        } else {
            color = rd16(c.vram + offset);
        }
        c.insert(i, make_pixel(color, key, 2, first_bld && ((ctrl >> 5) & 1), second));
    }
}

// The template bodies are in this source file, so other files can link only to the versions
// instantiated here.
template void draw_text_bg<false>(RowContext&, int);
template void draw_text_bg<true>(RowContext&, int);
template void draw_affine_bg<false>(RowContext&, int);
template void draw_affine_bg<true>(RowContext&, int);
template void draw_bitmap_bg<false>(RowContext&);
template void draw_bitmap_bg<true>(RowContext&);

}  // namespace ppu_reference::detail
