// Reference renderer: windows, the foreign layers and the final colour of
// each column.
#include <cstring>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/widescreen_hooks.h"
#include "ppu_reference/reference_row_context.h"

namespace ppu_reference::detail {

namespace {

// Turns the window registers into a control byte per column, lays a foreign picture or overlay
// over the drawn layers and mixes the two front pixels of each column into RGB bytes.
// setup_windows has to run before the layers are drawn, since they read c.ctrl, and it needs the
// object window mask if that window is on. draw_foreign_layers then edits c.top and c.under, and
// compose_row reads them last. Blending and brightness treat green as six bits, with colour bit 15
// as the lowest.
inline std::uint32_t green6(std::uint16_t c) {
    return (((c >> 5) & 31u) << 1) | (c >> 15);
}

inline std::uint32_t min_u(std::uint32_t a, std::uint32_t b) {
    return a < b ? a : b;
}

inline void put(std::uint8_t* out, std::uint32_t r5, std::uint32_t g5, std::uint32_t b5) {
    out[0] = expand5(r5);
    out[1] = expand5(g5);
    out[2] = expand5(b5);
}

// Weighted sum of two colours, weights in sixteenths; green keeps its sixth
// bit (colour bit 15) through the arithmetic.
inline void blend(std::uint16_t t, std::uint16_t u, std::uint32_t eva, std::uint32_t evb,
                  std::uint32_t& r5, std::uint32_t& g5, std::uint32_t& b5) {
    // Adding 8 rounds to nearest: 20 and 9 at weights 8 and 8 give (160 + 72 + 8) >> 4 = 15. The
    // weights can add up to 32 sixteenths, hence the clamp.
    r5 = min_u(31, ((t & 31u) * eva + (u & 31u) * evb + 8) >> 4);
    b5 = min_u(31, (((t >> 10) & 31u) * eva + ((u >> 10) & 31u) * evb + 8) >> 4);
    // Green is mixed and clamped in six bits, then halved to the five that callers expect.
    g5 = min_u(63, (green6(t) * eva + green6(u) * evb + 8) >> 4) >> 1;
}

// An overlay that breaks any of its layout rules is ignored as a whole.
bool valid_overlay(const GbaForeignScreenOverlay* o) {
    return o && o->kind == 1 && o->pixels && o->weights && o->width >= 1 && o->width <= 64 &&
           o->height >= 1 && o->height <= 64 && o->stride >= o->width && o->stride <= 64 &&
           o->reserved0 == 0 && o->reserved1 == 0;
}

}  // namespace

// The first match wins: window 0, window 1, object window, outside. c.windows must already be set
// by setup_windows. c.obj_mask is indexed by column alone and used just for the current row; for
// another row with the object window enabled, the answer is 0, which turns all layers off.
std::uint8_t window_control_at(const RowContext& c, std::int32_t x, std::int32_t y) {
    if (!c.windows) return kAllowAll;
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    if ((c.dispcnt & 0x2000) && window_covers_row(y, rd16(c.io + 0x44)) &&
        window_covers_column(x, rd16(c.io + 0x40))) {
        return winin & kAllowAll;
    }
    if ((c.dispcnt & 0x4000) && window_covers_row(y, rd16(c.io + 0x46)) &&
        window_covers_column(x, rd16(c.io + 0x42))) {
        return (winin >> 8) & kAllowAll;
    }
    if (y == c.row) {
        if (c.obj_window && x >= 0 && x < kNativeColumns && c.obj_mask[x]) {
            return (winout >> 8) & kAllowAll;
        }
        return winout & kAllowAll;
    }
    return (c.dispcnt & 0x8000) ? 0 : (winout & kAllowAll);
}

void setup_windows(RowContext& c, bool wide) {
    c.windows = (c.dispcnt & 0xE000) != 0;
    c.black_margin = false;
    if (!c.windows) {
        std::memset(c.ctrl, kAllowAll, static_cast<std::size_t>(c.width));
        return;
    }
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    const std::uint8_t outside = winout & kAllowAll;
    const std::uint8_t objwin = (winout >> 8) & kAllowAll;
    const std::uint16_t win0h = rd16(c.io + 0x40), win1h = rd16(c.io + 0x42);
    const bool win0_row = (c.dispcnt & 0x2000) && window_covers_row(c.row, rd16(c.io + 0x44));
    const bool win1_row = (c.dispcnt & 0x4000) && window_covers_row(c.row, rd16(c.io + 0x46));

    std::uint8_t* native = c.ctrl + c.left;
    for (int x = 0; x < kNativeColumns; ++x) {
        std::uint8_t v;
        if (win0_row && window_covers_column(x, win0h)) {
            v = winin & kAllowAll;
        } else if (win1_row && window_covers_column(x, win1h)) {
            v = (winin >> 8) & kAllowAll;
        } else if (c.obj_window && c.obj_mask[x]) {
            v = objwin;
        } else {
            v = outside;
        }
        native[x] = v;
    }
    if (!wide) return;

    // Margins normally count as outside the windows. If a tilemap provider fills them and no
    // margin layer is authored, they copy the native control instead, provided it is the same in
    // every native column. A window with different bits over half the row leaves no single value
    // to copy, so the margins go black.
    std::uint8_t margin = outside;
    if (g_ws_tilemap_provider && g_ws_authored_margin_layers == 0) {
        margin = native[0];
        for (int x = 1; x < kNativeColumns; ++x) {
            if (native[x] != margin) {
                margin = 0;
                c.black_margin = true;
                break;
            }
        }
    }
    std::memset(c.ctrl, margin, static_cast<std::size_t>(c.left));
    std::memset(c.ctrl + c.left + kNativeColumns, margin,
                static_cast<std::size_t>(c.width - c.left - kNativeColumns));
}

// A foreign background replaces all that was drawn, sprites included, except for kept pixels, and
// empties c.under so that nothing beneath it can blend. It is drawn on narrow rows only, yet while
// it is set wide rows get no overlay either.
template <bool Wide>
void draw_foreign_layers(RowContext& c) {
    const bool first_bld = (c.bldcnt >> 2) & 1;
    const bool second = (c.bldcnt >> 10) & 1;
    if (g_foreign_background) {
        if constexpr (!Wide) {
            const std::uint16_t* image = g_foreign_background + c.row * kNativeColumns;
            for (int x = 0; x < kNativeColumns; ++x) {
                if (c.any_kept && c.kept[x].present) {
                    c.top[x] = c.kept[x];
                } else {
                    c.top[x] = make_pixel(image[x], kForeignKey, 2,
                                          first_bld && ((c.ctrl[x] >> 5) & 1), second);
                }
                c.under[x] = empty_pixel();
            }
        }
        return;
    }
    const GbaForeignScreenOverlay* o = g_foreign_screen_overlay;
    if (!valid_overlay(o)) return;
    const std::int32_t r = c.row - o->y;
    if (r < 0 || r >= o->height) return;
    for (std::int32_t m = 0; m < o->width; ++m) {
        const std::int32_t col = o->x + m + c.left;
        if constexpr (Wide) {
            if (col < 0 || col >= c.width) continue;
        } else {
            if (col < 0 || col >= kNativeColumns) continue;
        }
        if (!((c.ctrl[col] >> 2) & 1)) continue;
        const std::uint32_t w = o->weights[r * o->stride + m];
        if (w < 1 || w > 16) continue;
        const std::uint16_t src = o->pixels[r * o->stride + m];
        std::uint32_t r5, g5, b5;
        // Weight 16 replaces the top colour; weight 4 mixes 12 parts of it with 4 of the overlay.
        blend(c.top[col].color, src, 16 - w, w, r5, g5, b5);
        const auto mixed = static_cast<std::uint16_t>(r5 | (g5 << 5) | (b5 << 10));
        // The old top pixel moves down so that compose_row can still blend against it; the
        // previous under pixel is lost.
        c.under[col] = c.top[col];
        c.top[col] =
            make_pixel(mixed, kForeignKey, 2, first_bld && ((c.ctrl[col] >> 5) & 1), second);
    }
}

template void draw_foreign_layers<false>(RowContext&);
template void draw_foreign_layers<true>(RowContext&);

void compose_row(const RowContext& c, std::uint8_t* out, bool wide) {
    const std::uint16_t bldalpha = rd16(c.io + 0x52);
    const std::uint32_t eva = min_u(16, bldalpha & 31u);
    const std::uint32_t evb = min_u(16, (bldalpha >> 8) & 31u);
    const std::uint32_t evy = min_u(16, rd16(c.io + 0x54) & 31u);
    const std::uint32_t effect = (c.bldcnt >> 6) & 3u;
    const bool bright = (effect == 2 || effect == 3) && evy != 0;

    // Columns outside [black_lo, black_hi) are blanked.
    std::int32_t black_lo = 0, black_hi = c.width;
    if (wide) {
        // A black margin from setup_windows overrides the pillarbox flags, which count only while
        // at least one background is enabled.
        const std::int32_t native_lo = c.left, native_hi = c.left + kNativeColumns;
        if (c.black_margin) {
            black_lo = native_lo;
            black_hi = native_hi;
        } else if (c.dispcnt & 0x0F00) {
            if (g_ws_pillarbox) {
                black_lo = native_lo;
                black_hi = native_hi;
            } else {
                if (g_ws_pillarbox_left) black_lo = native_lo;
                if (g_ws_pillarbox_right) black_hi = native_hi;
            }
        }
    }

    for (std::int32_t i = 0; i < c.width; ++i, out += 3) {
        if (i < black_lo || i >= black_hi) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        const LayerPixel& t = c.top[i];
        const LayerPixel& u = c.under[i];
        // Two overlapping sprites do not blend with each other. A sprite marked as first target
        // blends under any effect setting, other layers only under effect 1.
        const bool can_blend = t.first_target && u.present && u.second_target &&
                               !(t.layer == kLayerSprite && u.layer == kLayerSprite);
        if (can_blend && (effect == 1 || t.layer == kLayerSprite)) {
            std::uint32_t r5, g5, b5;
            blend(t.color, u.color, eva, evb, r5, g5, b5);
            put(out, r5, g5, b5);
        } else if (bright && t.first_target) {
            std::uint32_t r5 = t.color & 31u, b5 = (t.color >> 10) & 31u, g6 = green6(t.color);
            // Brightening rounds to nearest, while darkening adds 7 so that exact halves round
            // down: at evy 8, a value of 11 loses (88 + 7) >> 4 = 5 and becomes 6. The step is
            // never larger than the distance left, so no channel leaves its range.
            if (effect == 2) {
                r5 += ((31 - r5) * evy + 8) >> 4;
                b5 += ((31 - b5) * evy + 8) >> 4;
                g6 += ((63 - g6) * evy + 8) >> 4;
            } else {
                r5 -= (r5 * evy + 7) >> 4;
                b5 -= (b5 * evy + 7) >> 4;
                g6 -= (g6 * evy + 7) >> 4;
            }
            put(out, r5, g6 >> 1, b5);
        } else {
            put(out, t.color & 31u, (t.color >> 5) & 31u, (t.color >> 10) & 31u);
        }
    }
}

}  // namespace ppu_reference::detail
