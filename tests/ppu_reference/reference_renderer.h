// The picture unit's first scanline renderer, kept for the tests as the oracle
// the production renderer must match pixel for pixel. It walks every layer a
// pixel at a time into two key-sorted layer buffers: slow, but written as
// plainly as the drawing rules themselves, so that any difference points at
// the fast renderer. ReferencePpu adds the line set-up the picture unit does
// around the renderer (affine reference latching, margin rows at line 0).
#pragma once

#include <cstdint>
#include <vector>

#include "gba/ppu/ppu.h"

namespace ppu_reference {

// What one layer contributes at one column; two of these per column (the
// frontmost and the one just behind it) are all composition needs.
struct LayerPixel {
    std::uint16_t color;
    std::int32_t key;    // smaller is in front
    std::uint8_t layer;  // 0..3 backgrounds, 4 sprite, 5 backdrop
    std::uint8_t first_target;
    std::uint8_t second_target;
    std::uint8_t present;
};

// Draws native line `line` into a 240-pixel-wide frame (row stride 720).
void render_scanline_internal(std::uint8_t* frame, std::uint32_t line, std::uint16_t dispcnt,
                              const std::uint8_t* io, const std::uint8_t* vram,
                              const std::uint8_t* oam, const std::uint8_t* palette);

// Draws view row `row` (native line numbers, -top .. 159 + bottom) of a frame
// `view_width` pixels wide whose native picture starts at (left, top).
void render_scanline_wide(std::uint8_t* frame, std::int32_t row, std::uint16_t dispcnt,
                          const std::uint8_t* io, const std::uint8_t* vram, const std::uint8_t* oam,
                          const std::uint8_t* palette, std::uint32_t view_width, std::uint32_t left,
                          std::uint32_t top);

// Sets mask[x] to 1 where an OBJ-window sprite has a visible texel on `line`;
// the caller clears the mask first.
void mark_obj_window_scanline(std::uint8_t* mask, std::uint32_t line, std::uint16_t dispcnt,
                              const std::uint8_t* vram, const std::uint8_t* oam);

// The picture unit's rendering side: the same latching, margins and frame
// layout as gba::GbaPpu, drawn by the renderer above.
class ReferencePpu {
  public:
    ReferencePpu();

    void set_view_margins(std::uint32_t left, std::uint32_t right, std::uint32_t top,
                          std::uint32_t bottom);
    std::uint32_t view_width() const { return 240 + margin_left + margin_right; }
    std::uint32_t view_height() const { return 160 + margin_top + margin_bottom; }
    std::size_t view_bytes() const { return std::size_t{view_width()} * view_height() * 3; }

    void render_scanline(std::uint32_t line, std::uint16_t dispcnt, const std::uint8_t* io,
                         const std::uint8_t* vram, const std::uint8_t* oam,
                         const std::uint8_t* palette);
    void render(std::uint8_t* out, std::uint16_t dispcnt, const std::uint8_t* io,
                const std::uint8_t* vram, const std::uint8_t* oam,
                const std::uint8_t* palette) const;
    void note_affine_reference_write(std::uint32_t bg, bool y);

    gba::AffineRef affine_ref[2];
    std::vector<std::uint8_t> frame;  // the working frame, view size
    std::uint32_t margin_left = 0;
    std::uint32_t margin_right = 0;
    std::uint32_t margin_top = 0;
    std::uint32_t margin_bottom = 0;
};

}  // namespace ppu_reference
