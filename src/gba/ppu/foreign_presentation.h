// Optional replacement background, sprite focus transform and screen overlay
// that code outside the picture unit may hand to the renderers without
// touching guest memory. The records have fixed layouts so that a provider
// built separately can fill them; the pointed-to data stays owned by the
// provider and must stay valid while set.
#pragma once

#include <cstddef>
#include <cstdint>

struct GbaForeignObjFocusTransform {
    std::uint32_t kind;  // must be 9
    std::int16_t source_center_x;
    std::int16_t source_center_y;
    std::int16_t target_center_x;
    std::int16_t target_center_y;
    std::uint16_t half_width;
    std::uint16_t half_height;
    std::uint32_t flags;
    std::uint16_t tile_start0;
    std::uint16_t tile_count0;
    std::uint16_t tile_start1;
    std::uint16_t tile_count1;
    std::uint16_t scale;  // 0 or 128..256 (256 = 1.0)
    std::int16_t reserved0;
    std::uint64_t sprite_mask_lo;
    std::uint64_t sprite_mask_hi;
    std::uint8_t bg_layers;
    std::uint8_t has_rects;
    std::int16_t reserved1;
    std::uint16_t src_tile_x;
    std::uint16_t src_tile_y;
    std::uint16_t src_tile_w;
    std::uint16_t src_tile_h;
    std::uint16_t dst_x;
    std::uint16_t dst_y;
    std::uint16_t dst_w;
    std::uint16_t dst_h;
};
static_assert(offsetof(GbaForeignObjFocusTransform, sprite_mask_lo) == 32);
static_assert(offsetof(GbaForeignObjFocusTransform, dst_h) == 66);

struct GbaForeignScreenOverlay {
    std::uint32_t kind;  // must be 1
    const std::uint16_t* pixels;
    const std::uint8_t* weights;  // sixteenths; 1..16 draws
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;   // 1..64
    std::uint16_t height;  // 1..64
    std::uint16_t stride;  // width..64 elements
    std::int16_t reserved0;
    std::uint32_t reserved1;
};
static_assert(sizeof(GbaForeignScreenOverlay) == 40);

namespace gba {

extern const std::uint16_t* g_foreign_background;  // 240 x 160 colours, row-major
extern const GbaForeignObjFocusTransform* g_foreign_obj_focus;
extern const GbaForeignScreenOverlay* g_foreign_screen_overlay;

namespace foreign_presentation_internal {
void set_background(const std::uint16_t* pixels);
const std::uint16_t* background();
void set_obj_focus(const GbaForeignObjFocusTransform* focus);
const GbaForeignObjFocusTransform* obj_focus();
void set_screen_overlay(const GbaForeignScreenOverlay* overlay);
const GbaForeignScreenOverlay* screen_overlay();
void clear();
}  // namespace foreign_presentation_internal

enum ForeignFocusStatus : std::uint32_t {
    kFocusUnchanged = 0,
    kFocusMoved = 1,
    kFocusHidden = 2,
};

struct ForeignFocusResult {
    std::uint32_t status;  // ForeignFocusStatus
    std::int32_t scale;    // 256 = 1.0
};

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* focus);

// Placement of one colour-pass sprite under the focus set now; may rewrite
// x and y. With no valid focus: unchanged, scale 256.
ForeignFocusResult apply_foreign_obj_focus(std::int32_t* x, std::int32_t* y, std::int32_t width,
                                           std::int32_t height, std::uint32_t tile_number,
                                           bool may_scale, std::uint32_t sprite_number);

}  // namespace gba
