// The foreign presentation layers of a row: kept background tiles, the
// replacement background and the screen overlay. They rewrite a column's
// frontmost pair directly, so their rows are resolved into keyed pairs.
#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/row_context.h"

namespace gba::ppu_detail {

namespace {

// An overlay that breaks any of its layout rules is ignored as a whole.
bool valid_overlay(const GbaForeignScreenOverlay* o) {
    // Keeping stride at width or more stops column m of one row from running into the next.
    return o && o->kind == 1 && o->pixels && o->weights && o->width >= 1 && o->width <= 64 &&
           o->height >= 1 && o->height <= 64 && o->stride >= o->width && o->stride <= 64 &&
           o->reserved0 == 0 && o->reserved1 == 0;
}

}  // namespace

// Gate for draw_foreign_layers, which reads the overlay without repeating the checks made here.
bool foreign_layers_on_row(const RowContext& c) {
    // The widened view never shows the replacement background, but it still
    // keeps the overlay away.
    if (g_foreign_background) return !c.wide;
    const GbaForeignScreenOverlay* o = g_foreign_screen_overlay;
    if (!valid_overlay(o)) return false;
    // Row within the overlay: with y = -5 and height 10, screen rows 0 to 4 give r = 5 to 9 and
    // draw, while row 5 gives 10 and does not.
    const std::int32_t r = c.row - o->y;
    return r >= 0 && r < o->height;
}

// Needs a focus to be set, since the pointer is read without a null test. The native columns are
// emptied first, so a row outside the destination rectangle keeps nothing.
void record_kept_tiles(RowContext& c) {
    const GbaForeignObjFocusTransform* focus = g_foreign_obj_focus;
    for (int x = 0; x < kNativeColumns; ++x) c.kept[x] = kEmptyPixel;
    if (c.row < focus->dst_y || c.row >= focus->dst_y + focus->dst_h) return;
    // Text backgrounds in drawing order; the last one drawn wins.
    static constexpr int kMode0[] = {3, 2, 1, 0};
    static constexpr int kMode1[] = {1, 0};
    const std::uint32_t mode = c.dispcnt & 7u;
    // Only modes 0 and 1 have text backgrounds; in mode 1 these are BG0 and BG1.
    if (mode > 1) return;
    const int* layers = mode == 0 ? kMode0 : kMode1;
    const int count = mode == 0 ? 4 : 2;
    for (int k = 0; k < count; ++k) {
        const int n = layers[k];
        if (!((c.bg_layers >> n) & 1) || !((focus->bg_layers >> n) & 1)) continue;
        const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
        const std::int32_t width = (cnt & 0x4000) ? 512 : 256;
        const std::int32_t height = (cnt & 0x8000) ? 512 : 256;
        const std::int32_t hofs = rd16(c.io + 0x10 + 4 * n) & 0x1FF;
        const std::int32_t vofs = rd16(c.io + 0x12 + 4 * n) & 0x1FF;
        // The map size is a power of two, so the mask wraps the scroll: vofs 250 on row 10 gives
        // 260, which is tile row 0 in a 256-high map and 32 in a 512-high one.
        const std::int32_t ty = ((vofs + c.row) & (height - 1)) >> 3;
        if (ty < focus->src_tile_y || ty >= focus->src_tile_y + focus->src_tile_h) continue;
        const bool first = (c.bldcnt >> n) & 1;
        const bool second = (c.bldcnt >> (8 + n)) & 1;
        const std::int32_t key = bg_key(cnt, n);
        for (std::int32_t x = focus->dst_x; x < focus->dst_x + focus->dst_w; ++x) {
            const std::int32_t tx = ((hofs + x) & (width - 1)) >> 3;
            if (tx < focus->src_tile_x || tx >= focus->src_tile_x + focus->src_tile_w) continue;
            if (!((c.bg_drawn[x] >> n) & 1)) continue;
            c.kept[x] =
                keyed(c.colour(c.entries[n][x]), key, first && (c.ctrl[x] & 0x20), second, false);
            c.any_kept = true;
        }
    }
}

template <bool Wide>
void draw_foreign_layers(RowContext& c) {
    // Both foreign layers take their blend target bits from BG2: bit 2 of BLDCNT as first target,
    // bit 10 as second.
    const bool first_bld = (c.bldcnt >> 2) & 1;
    const bool second = (c.bldcnt >> 10) & 1;
    if (g_foreign_background) {
        if constexpr (!Wide) {
            const std::uint16_t* image = g_foreign_background + c.row * kNativeColumns;
            for (int x = 0; x < kNativeColumns; ++x) {
                if (c.any_kept && (c.kept[x].flags & kPresent)) {
                    c.top[x] = c.kept[x];
                } else {
                    c.top[x] = keyed(image[x], kForeignKey, first_bld && (c.ctrl[x] & 0x20), second,
                                     false);
                }
                c.under[x] = kEmptyPixel;
            }
        }
        return;
    }
    const GbaForeignScreenOverlay* o = g_foreign_screen_overlay;
    const std::int32_t r = c.row - o->y;
    for (std::int32_t m = 0; m < o->width; ++m) {
        // Overlay x counts native screen columns, so the left margin is added: x = -3 with left =
        // 40 starts at column 37, while with left = 0 the first three columns fall off the edge.
        const std::int32_t col = o->x + m + c.left;
        if constexpr (Wide) {
            if (col < 0 || col >= c.width) continue;
        } else {
            if (col < 0 || col >= kNativeColumns) continue;
        }
        if (!((c.ctrl[col] >> 2) & 1)) continue;
        const std::uint32_t w = o->weights[r * o->stride + m];
        if (w < 1 || w > 16) continue;
        // The weights passed add up to 16: w = 4 takes 12 parts of the colour in front and 4 of
        // the overlay.
        const auto mixed = static_cast<std::uint16_t>(
            blend_colors<int>(c.top[col].color, o->pixels[r * o->stride + m],
                              static_cast<int>(16 - w), static_cast<int>(w)));
        // The pair moves down before top is overwritten; otherwise the former front pixel would be
        // lost.
        c.under[col] = c.top[col];
        c.top[col] = keyed(mixed, kForeignKey, first_bld && (c.ctrl[col] & 0x20), second, false);
    }
}

template void draw_foreign_layers<false>(RowContext&);
template void draw_foreign_layers<true>(RowContext&);

}  // namespace gba::ppu_detail
