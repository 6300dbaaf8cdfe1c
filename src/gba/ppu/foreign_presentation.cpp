/*
 * Holds the three provider pointers and works out where the focus transform puts a sprite. The
 * setters store a pointer as given, with no copy and no check, and null switches that feature off.
 * apply_foreign_obj_focus therefore validates the focus on each call, tests the sprite against the
 * source window, and then moves it, hides it or leaves it alone. Tile ranges, when enabled, decide
 * which sprites may move; the others go through the sprite mask or the hide flags.
 */
#include "gba/ppu/foreign_presentation.h"

namespace gba {

const std::uint16_t* g_foreign_background = nullptr;
const GbaForeignObjFocusTransform* g_foreign_obj_focus = nullptr;
const GbaForeignScreenOverlay* g_foreign_screen_overlay = nullptr;

namespace foreign_presentation_internal {
void set_background(const std::uint16_t* pixels) {
    g_foreign_background = pixels;
}
const std::uint16_t* background() {
    return g_foreign_background;
}
void set_obj_focus(const GbaForeignObjFocusTransform* focus) {
    g_foreign_obj_focus = focus;
}
const GbaForeignObjFocusTransform* obj_focus() {
    return g_foreign_obj_focus;
}
void set_screen_overlay(const GbaForeignScreenOverlay* overlay) {
    g_foreign_screen_overlay = overlay;
}
const GbaForeignScreenOverlay* screen_overlay() {
    return g_foreign_screen_overlay;
}
void clear() {
    g_foreign_background = nullptr;
    g_foreign_obj_focus = nullptr;
    g_foreign_screen_overlay = nullptr;
}
}  // namespace foreign_presentation_internal

namespace {

constexpr std::uint32_t kFlagCornerOnly = 1u << 1;
constexpr std::uint32_t kFlagTileRanges = 1u << 2;
constexpr std::uint32_t kFlagHideLarge = 1u << 3;
constexpr std::uint32_t kFlagHideAll = 1u << 4;
constexpr std::uint32_t kFlagSpriteMask = 1u << 5;

// start is capped before the sum, so 1000 + 24 = 1024 passes and 1000 + 25 does not. A count of 0
// passes too; a caller that needs tiles tests for it.
bool valid_range(std::uint32_t start, std::uint32_t count) {
    return start <= 1023 && start + count <= 1024;
}

bool in_range(std::uint32_t tile, std::uint32_t start, std::uint32_t count) {
    return count != 0 && tile >= start && tile < start + count;
}

// Rounds half away from zero, so a move is symmetric about the source centre.
std::int32_t scaled_offset(std::int32_t v) {
    // A plain shift rounds downwards, so -128 would give 0 while 128 gives 1; negating first makes
    // -128 give -1.
    return v >= 0 ? (v + 128) >> 8 : -((128 - v) >> 8);
}

}  // namespace

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* f) {
    if (!f || f->kind != 9) return false;
    if (f->half_width > 240 || f->half_height > 160) return false;
    if (f->flags & ~0x3Fu) return false;
    const bool ranges = (f->flags & kFlagTileRanges) != 0;
    if (ranges && (f->tile_count0 == 0 || !valid_range(f->tile_start0, f->tile_count0))) {
        return false;
    }
    if (f->tile_count1 != 0 && !valid_range(f->tile_start1, f->tile_count1)) return false;
    // Scale is used only for sprites picked by tile range, so a non-zero scale without ranges is
    // refused.
    if (f->scale != 0 && (f->scale < 128 || f->scale > 256 || !ranges)) return false;
    if ((f->flags & kFlagSpriteMask) && !ranges) return false;
    if (f->reserved0 != 0 || f->reserved1 != 0) return false;
    if (f->bg_layers & ~0x0Fu) return false;
    if (f->has_rects == 1) {
        if (f->bg_layers == 0) return false;
        if (f->src_tile_x > 63 || f->src_tile_y > 63 || f->src_tile_w == 0 || f->src_tile_h == 0 ||
            f->src_tile_x + f->src_tile_w > 64 || f->src_tile_y + f->src_tile_h > 64) {
            return false;
        }
        // record_kept_tiles indexes its 240 columns straight from this rectangle, so the right
        // edge has to stay within 240.
        if (f->dst_x > 239 || f->dst_y > 159 || f->dst_w == 0 || f->dst_h == 0 ||
            f->dst_x + f->dst_w > 240 || f->dst_y + f->dst_h > 160) {
            return false;
        }
        return true;
    }
    if (f->has_rects != 0) return false;
    return f->bg_layers == 0 && f->src_tile_x == 0 && f->src_tile_y == 0 && f->src_tile_w == 0 &&
           f->src_tile_h == 0 && f->dst_x == 0 && f->dst_y == 0 && f->dst_w == 0 && f->dst_h == 0;
}

ForeignFocusResult apply_foreign_obj_focus(std::int32_t* x, std::int32_t* y, std::int32_t width,
                                           std::int32_t height, std::uint32_t tile_number,
                                           bool may_scale, std::uint32_t sprite_number) {
    const GbaForeignObjFocusTransform* f = g_foreign_obj_focus;
    if (!valid_foreign_obj_focus(f)) return {kFocusUnchanged, 256};

    const std::int32_t left = f->source_center_x - f->half_width;
    const std::int32_t right = f->source_center_x + f->half_width;
    const std::int32_t top = f->source_center_y - f->half_height;
    const std::int32_t bottom = f->source_center_y + f->half_height;
    auto inside = [&](std::int32_t px, std::int32_t py) {
        return px >= left && px <= right && py >= top && py <= bottom;
    };
    const bool origin_in = inside(*x, *y);
    const bool centre_in = inside(*x + (width >> 1), *y + (height >> 1));
    const bool near = origin_in || (!(f->flags & kFlagCornerOnly) && centre_in);

    // s is in 256ths. With source centre 100, target centre 50 and s = 128, x = 110 becomes 50 +
    // ((1280 + 128) >> 8) = 55; s = 256 keeps the distance unchanged.
    auto move = [&](std::int32_t s) -> ForeignFocusResult {
        *x = f->target_center_x + scaled_offset((*x - f->source_center_x) * s);
        *y = f->target_center_y + scaled_offset((*y - f->source_center_y) * s);
        return {kFocusMoved, s};
    };

    if (!(f->flags & kFlagTileRanges)) {
        return near ? move(256) : ForeignFocusResult{kFocusUnchanged, 256};
    }
    const bool selected = in_range(tile_number, f->tile_start0, f->tile_count0) ||
                          in_range(tile_number, f->tile_start1, f->tile_count1);
    if (selected) {
        if (!near) return {kFocusUnchanged, 256};
        return move(may_scale && f->scale != 0 ? f->scale : 256);
    }
    // The mask takes precedence over the hide flags and ignores the window: sprite 70 is tested by
    // bit 6 of sprite_mask_hi, and a clear bit hides it.
    if (f->flags & kFlagSpriteMask) {
        const std::uint64_t mask = sprite_number < 64 ? f->sprite_mask_lo : f->sprite_mask_hi;
        const bool shown = ((mask >> (sprite_number & 63)) & 1) != 0;
        return {shown ? kFocusUnchanged : kFocusHidden, 256};
    }
    // Hiding tests origin or centre even when the corner-only flag narrows moving to the origin.
    const bool near_any = origin_in || centre_in;
    const bool large = width > 31 || height > 31;
    if (near_any && ((f->flags & kFlagHideAll) || ((f->flags & kFlagHideLarge) && large))) {
        return {kFocusHidden, 256};
    }
    return {kFocusUnchanged, 256};
}

}  // namespace gba
