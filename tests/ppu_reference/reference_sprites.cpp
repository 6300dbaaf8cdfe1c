// Reference renderer: sprites of one row and the OBJ window mask of a native
// line.
#include <algorithm>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/widescreen_hooks.h"
#include "ppu_reference/reference_row_context.h"

namespace ppu_reference::detail {

namespace {

constexpr std::uint8_t kSpriteWH[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

// One OAM entry decoded as far as every pass needs it.
struct Sprite {
    std::uint16_t attr0, attr1, attr2;
    std::int32_t x, y, w, h;
    bool affine, double_size, c256, one_d;
    std::uint32_t tile, bank;
    std::int32_t pa, pb, pc, pd;
};

enum class Pass { kColour, kObjWindow };

// Selection common to both passes; fills s on success. With a line given, a
// sprite whose box misses that line is dropped early (only valid when nothing
// may move the sprite vertically).
bool select_sprite(const std::uint8_t* oam, int number, std::uint16_t dispcnt, Pass pass, Sprite& s,
                   const std::int32_t* line) {
    const std::uint8_t* e = oam + number * 8;
    s.attr0 = rd16(e);
    s.affine = (s.attr0 & 0x100) != 0;
    if (!s.affine && (s.attr0 & 0x200)) return false;
    const std::uint32_t mode = (s.attr0 >> 10) & 3u;
    if (pass == Pass::kColour ? mode >= 2 : mode != 2) return false;
    const std::uint32_t shape = s.attr0 >> 14;
    if (shape == 3) return false;
    s.attr1 = rd16(e + 2);
    s.attr2 = rd16(e + 4);
    s.tile = s.attr2 & 0x3FFu;
    if ((dispcnt & 7u) >= 3 && s.tile < 512) return false;
    s.y = s.attr0 & 0xFF;
    if (s.y > 159) s.y -= 256;
    const std::uint32_t size = s.attr1 >> 14;
    s.w = kSpriteWH[shape][size][0];
    s.h = kSpriteWH[shape][size][1];
    s.double_size = s.affine && (s.attr0 & 0x200);
    if (line) {
        const std::int32_t r = *line - s.y;
        if (r < 0 || r >= (s.double_size ? 2 * s.h : s.h)) return false;
    }
    s.x = s.attr1 & 0x1FF;
    if (s.x & 0x100) s.x -= 512;
    s.c256 = (s.attr0 & 0x2000) != 0;
    s.one_d = (dispcnt & 0x40) != 0;
    s.bank = s.attr2 >> 12;
    if (s.affine) {
        const std::uint8_t* g = oam + ((s.attr1 >> 9) & 31u) * 32;
        s.pa = rd_s16(g + 6);
        s.pb = rd_s16(g + 14);
        s.pc = rd_s16(g + 22);
        s.pd = rd_s16(g + 30);
    }
    return true;
}

// Tile number of the sprite's tile in tile row tr, tile column tc.
inline std::uint32_t sprite_tile(const Sprite& s, std::uint32_t tr, std::uint32_t tc) {
    const std::uint32_t n = s.c256 ? 2 : 1;
    return s.one_d ? s.tile + (tr * static_cast<std::uint32_t>(s.w / 8) + tc) * n
                   : s.tile + tr * 32 + tc * n;
}

// Sprite palette index of texel (tx, ty), or 0 when transparent.
inline std::uint32_t sprite_texel(const Sprite& s, const std::uint8_t* vram, std::int32_t tx,
                                  std::int32_t ty) {
    const std::uint32_t px = static_cast<std::uint32_t>(tx & 7);
    const std::uint32_t py = static_cast<std::uint32_t>(ty & 7);
    const std::uint32_t index =
        sprite_tile(s, static_cast<std::uint32_t>(ty >> 3), static_cast<std::uint32_t>(tx >> 3));
    if (s.c256) {
        const std::uint32_t addr = kObjTileBase + index * 32 + py * 8 + px;
        return addr >= kVramSize ? 0 : vram[addr];
    }
    const std::uint32_t addr = kObjTileBase + index * 32 + py * 4 + px / 2;
    if (addr >= kVramSize) return 0;
    const std::uint32_t nibble = (px & 1) ? (vram[addr] >> 4) : (vram[addr] & 15u);
    return nibble == 0 ? 0 : s.bank * 16 + nibble;
}

// Walks the texels of sprite s on native line `line`, handing each visible
// one to emit(screen column, colour index). Columns are native and may lie
// outside 0..239; the caller clips. dw/dh give the displayed size of a
// regular sprite (scaling by the focus).
template <typename Emit>
void walk_sprite(const Sprite& s, const std::uint8_t* vram, std::int32_t line, std::int32_t dw,
                 std::int32_t dh, Emit&& emit) {
    if (s.affine) {
        const std::int32_t bw = s.double_size ? 2 * s.w : s.w;
        const std::int32_t bh = s.double_size ? 2 * s.h : s.h;
        const std::int32_t r = line - s.y;
        if (r < 0 || r >= bh) return;
        const std::int32_t iy = r - bh / 2;
        std::int32_t u = s.pb * iy - s.pa * (bw / 2);
        std::int32_t v = s.pd * iy - s.pc * (bw / 2);
        for (std::int32_t ix = 0; ix < bw; ++ix, u += s.pa, v += s.pc) {
            const std::int32_t tx = (u >> 8) + s.w / 2;
            const std::int32_t ty = (v >> 8) + s.h / 2;
            if (tx < 0 || tx >= s.w || ty < 0 || ty >= s.h) continue;
            if (!emit.wants(s.x + ix)) continue;
            const std::uint32_t index = sprite_texel(s, vram, tx, ty);
            if (index) emit(s.x + ix, index);
        }
        return;
    }
    const std::int32_t r = line - s.y;
    if (r < 0 || r >= dh) return;
    std::int32_t ty = dh == s.h ? r : ((2 * r + 1) * s.h) / (2 * dh);
    if (s.attr1 & 0x2000) ty = s.h - 1 - ty;
    const bool hflip = (s.attr1 & 0x1000) != 0;
    if (dw == s.w) {
        // Unscaled: one tile row address per eight texels.
        const std::uint32_t tr = static_cast<std::uint32_t>(ty >> 3);
        const std::uint32_t py = static_cast<std::uint32_t>(ty & 7);
        const std::uint32_t row_bytes = s.c256 ? 8 : 4;
        for (std::int32_t tc = 0; tc < s.w / 8; ++tc) {
            const std::uint32_t tile = sprite_tile(s, tr, static_cast<std::uint32_t>(tc));
            const std::uint32_t addr = kObjTileBase + tile * 32 + py * row_bytes;
            // Rows are aligned to their size, so a row lies wholly inside
            // video RAM or wholly past it.
            if (addr >= kVramSize) continue;
            const std::uint8_t* texels = vram + addr;
            for (std::int32_t px = 0; px < 8; ++px) {
                const std::int32_t tx = tc * 8 + px;
                const std::int32_t x = s.x + (hflip ? s.w - 1 - tx : tx);
                if (!emit.wants(x)) continue;
                std::uint32_t index;
                if (s.c256) {
                    index = texels[px];
                } else {
                    const std::uint32_t nibble =
                        (px & 1) ? (texels[px >> 1] >> 4) : (texels[px >> 1] & 15u);
                    index = nibble ? s.bank * 16 + nibble : 0;
                }
                if (index) emit(x, index);
            }
        }
        return;
    }
    for (std::int32_t j = 0; j < dw; ++j) {
        if (!emit.wants(s.x + j)) continue;
        std::int32_t tx = ((2 * j + 1) * s.w) / (2 * dw);
        if (hflip) tx = s.w - 1 - tx;
        const std::uint32_t index = sprite_texel(s, vram, tx, ty);
        if (index) emit(s.x + j, index);
    }
}

inline std::int32_t scaled_extent(std::int32_t extent, std::int32_t scale) {
    const std::int32_t v = extent * scale;
    return v <= 383 ? 1 : (v + 128) >> 8;
}

template <bool Wide>
struct ColourEmit {
    RowContext& c;
    std::int32_t key;
    bool semi;
    bool second;
    bool native_clip;

    bool wants(std::int32_t x) const {
        const std::int32_t col = x + c.left;
        if (col < 0 || col >= c.width) return false;
        if (Wide && native_clip && (x < 0 || x >= kNativeColumns)) return false;
        return ((c.ctrl[col] >> 4) & 1) && c.could_show(col, key);
    }
    void operator()(std::int32_t x, std::uint32_t index) {
        const std::int32_t col = x + c.left;
        const std::uint16_t color = rd16(c.palette + 512 + index * 2);
        c.insert(col,
                 make_pixel(color, key, kLayerSprite, semi && ((c.ctrl[col] >> 5) & 1), second));
    }
};

struct MaskEmit {
    std::uint8_t* mask;
    bool wants(std::int32_t x) const { return x >= 0 && x < kNativeColumns && !mask[x]; }
    void operator()(std::int32_t x, std::uint32_t) { mask[x] = 1; }
};

}  // namespace

template <bool Wide>
void draw_sprites(RowContext& c) {
    const bool second = (c.bldcnt >> 12) & 1;
    const bool native_clip = Wide && g_ws_obj_native_clip != 0;
    // Sprites off this line can be dropped before anything could move them
    // onto it or a placement hook would expect to be asked about them.
    const bool x_hooks = Wide && (g_ws_obj_attr_x_provider || g_ws_obj_x_provider);
    const std::int32_t* line_filter = (c.focus_valid || x_hooks) ? nullptr : &c.row;
    for (int number = 127; number >= 0; --number) {
        Sprite s;
        if (!select_sprite(c.oam, number, c.dispcnt, Pass::kColour, s, line_filter)) {
            continue;
        }
        if constexpr (Wide) {
            std::int32_t x = s.attr1 & 0x1FF;
            if ((g_ws_obj_attr_x_provider &&
                 g_ws_obj_attr_x_provider(static_cast<std::uint32_t>(number), s.attr0, s.attr1,
                                          s.attr2, &x) != 0) ||
                (g_ws_obj_x_provider &&
                 g_ws_obj_x_provider(static_cast<std::uint32_t>(s.attr1 & 0x1FF), &x) != 0)) {
                // Far beyond both the widest view and any focus box (whose
                // centre is 16-bit), so the clamp changes no picture; it only
                // keeps the focus and column arithmetic from overflowing.
                s.x = std::clamp(x, -(1 << 20), 1 << 20);
            }
        }
        std::int32_t dw = s.w, dh = s.h;
        if (c.focus_valid) {
            std::int32_t bw = s.double_size ? 2 * s.w : s.w;
            std::int32_t bh = s.double_size ? 2 * s.h : s.h;
            const ForeignFocusResult f = apply_foreign_obj_focus(
                &s.x, &s.y, bw, bh, s.tile, !s.affine, static_cast<std::uint32_t>(number));
            if (f.status == kFocusHidden) continue;
            if (!s.affine && f.scale != 256) {
                dw = scaled_extent(s.w, f.scale);
                dh = scaled_extent(s.h, f.scale);
            }
        }
        const std::int32_t key = static_cast<std::int32_t>((s.attr2 >> 10) & 3u) * 256 + number;
        ColourEmit<Wide> emit{c, key, ((s.attr0 >> 10) & 3u) == 1, second, native_clip};
        walk_sprite(s, c.vram, c.row, dw, dh, emit);
    }
}

void draw_margin_sprites(RowContext& c) {
    std::int32_t start = 0, count = 0;
    const WsMarginPixel* pixels = g_ws_obj_margin_provider(c.row, &start, &count);
    if (!pixels || count < 1 || count > kMaxColumns || start < -kMaxColumns ||
        start > kMaxColumns) {
        return;
    }
    const bool second = (c.bldcnt >> 12) & 1;
    const bool authored = g_ws_authored_margin_layers != 0;
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t x = start + j;
        if (c.native_row && x >= 0 && x < kNativeColumns) continue;
        const std::int32_t col = x + c.left;
        if (col < 0 || col >= c.width) continue;
        const WsMarginPixel& p = pixels[j];
        if ((p.color & 0x8000) || p.priority > 3) continue;
        if (!authored && !((c.ctrl[col] >> 4) & 1)) continue;
        c.insert(col, make_pixel(p.color, p.priority * 256 + (p.order & 0x7F), kLayerSprite, false,
                                 second));
    }
}

template void draw_sprites<false>(RowContext&);
template void draw_sprites<true>(RowContext&);

}  // namespace ppu_reference::detail

namespace ppu_reference {

void mark_obj_window_scanline(std::uint8_t* mask, std::uint32_t line, std::uint16_t dispcnt,
                              const std::uint8_t* vram, const std::uint8_t* oam) {
    using namespace detail;
    for (int number = 127; number >= 0; --number) {
        Sprite s;
        const std::int32_t row = static_cast<std::int32_t>(line);
        if (!select_sprite(oam, number, dispcnt, Pass::kObjWindow, s, &row)) continue;
        MaskEmit emit{mask};
        walk_sprite(s, vram, static_cast<std::int32_t>(line), s.w, s.h, emit);
    }
}

}  // namespace ppu_reference
