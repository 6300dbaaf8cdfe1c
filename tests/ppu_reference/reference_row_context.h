// Per-row working state of the reference renderer, shared by its background,
// sprite, window and composition passes, with the small inline helpers every
// pass uses. Lives on the stack of one row's rendering.
#pragma once

#include <cstdint>

#include "gba/byte_order.h"
#include "ppu_reference/reference_renderer.h"

namespace ppu_reference::detail {

using namespace gba;

constexpr int kMaxColumns = 576;
constexpr int kNativeColumns = 240;
constexpr int kNativeRows = 160;
constexpr std::int32_t kEmptyKey = 0x7FFFFFFF;
constexpr std::int32_t kBackdropKey = 0x70000000;
constexpr std::int32_t kForeignKey = 0x10000;
constexpr std::uint8_t kLayerSprite = 4;
constexpr std::uint8_t kLayerBackdrop = 5;
constexpr std::uint8_t kAllowAll = 0x3F;
constexpr std::uint32_t kObjTileBase = 0x10000;
constexpr std::uint32_t kVramSize = 0x18000;

inline std::uint16_t rd16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::int32_t rd_s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(rd16(p));
}

// A 28-bit affine reference point, sign-extended from bit 27.
inline std::int32_t rd_ref28(const std::uint8_t* p) {
    return static_cast<std::int32_t>(le32(p) << 4) >> 4;
}

inline std::uint8_t expand5(std::uint32_t c5) {
    return static_cast<std::uint8_t>((c5 << 3) | (c5 >> 2));
}

inline LayerPixel make_pixel(std::uint16_t color, std::int32_t key, std::uint8_t layer,
                             bool first_target, bool second_target) {
    LayerPixel p;
    p.color = color;
    p.key = key;
    p.layer = layer;
    p.first_target = first_target ? 1 : 0;
    p.second_target = second_target ? 1 : 0;
    p.present = 1;
    return p;
}

inline LayerPixel empty_pixel() {
    LayerPixel p{};
    p.key = kEmptyKey;
    p.layer = kLayerBackdrop;
    return p;
}

// Vertical window test; a bottom edge below the screen or above the top edge
// keeps the window open to the last native line, never wrapping to the top.
inline bool window_covers_row(std::int32_t row, std::uint16_t winv) {
    const std::int32_t top = winv >> 8;
    std::int32_t bottom = winv & 0xFF;
    if (bottom > kNativeRows || bottom < top) bottom = kNativeRows;
    return row >= top && row < bottom;
}

inline bool window_covers_column(std::int32_t x, std::uint16_t winh) {
    const std::int32_t left = winh >> 8;
    std::int32_t right = winh & 0xFF;
    if (right > kNativeColumns || right < left) right = kNativeColumns;
    return x >= left && x < right;
}

struct RowContext {
    // Inputs.
    const std::uint8_t* io;
    const std::uint8_t* vram;
    const std::uint8_t* oam;
    const std::uint8_t* palette;
    std::uint16_t dispcnt;
    std::int32_t row;    // native line number; may lie in a margin
    std::int32_t width;  // columns in this row
    std::int32_t left;   // view column of native column 0
    bool native_row;

    // Derived per row.
    std::uint16_t bldcnt;
    bool windows;     // any of WIN0, WIN1, OBJ window enabled
    bool obj_window;  // OBJ window enabled and its mask exists for this row
    bool black_margin;
    bool focus_valid;
    bool keep_tiles;  // foreign kept-tile recording active on this row
    bool any_kept;
    std::uint8_t obj_mask[kNativeColumns];
    std::uint8_t ctrl[kMaxColumns];
    LayerPixel top[kMaxColumns];
    LayerPixel under[kMaxColumns];
    LayerPixel kept[kNativeColumns];

    // Front-to-back two-deep insertion; strict comparisons keep the first
    // arrival at equal keys.
    void insert(int i, const LayerPixel& p) {
        if (p.key < top[i].key) {
            under[i] = top[i];
            assign(top[i], p);
        } else if (p.key < under[i].key) {
            assign(under[i], p);
        }
    }
    // Field by field, so that a pixel built in registers is stored directly;
    // a whole-record copy makes the compiler assemble it on the stack in
    // narrow stores and reload it wide, which stalls every insertion.
    static void assign(LayerPixel& d, const LayerPixel& p) {
        d.color = p.color;
        d.key = p.key;
        d.layer = p.layer;
        d.first_target = p.first_target;
        d.second_target = p.second_target;
        d.present = p.present;
    }
    // A pixel with this key at column i could still be seen.
    bool could_show(int i, std::int32_t key) const { return key < under[i].key; }
};

// Window control at an arbitrary native position of this row's frame.
std::uint8_t window_control_at(const RowContext& c, std::int32_t x, std::int32_t y);

void setup_windows(RowContext& c, bool wide);
void compose_row(const RowContext& c, std::uint8_t* out, bool wide);

template <bool Wide>
void draw_text_bg(RowContext& c, int n);
template <bool Wide>
void draw_affine_bg(RowContext& c, int n);
template <bool Wide>
void draw_bitmap_bg(RowContext& c);
template <bool Wide>
void draw_sprites(RowContext& c);
template <bool Wide>
void draw_foreign_layers(RowContext& c);
void draw_margin_sprites(RowContext& c);

}  // namespace ppu_reference::detail
