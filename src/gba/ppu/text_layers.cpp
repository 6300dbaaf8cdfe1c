// Text backgrounds (modes 0 and 1), each drawn into its own line buffer: a
// colour entry per column and, in bg_drawn, one bit per column where the
// layer shows through its window.
#include <algorithm>
#include <cstring>

#include "gba/ppu/row_context.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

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

template void draw_text_bg<false>(RowContext&, int);
template void draw_text_bg<true>(RowContext&, int);

}  // namespace gba::ppu_detail
