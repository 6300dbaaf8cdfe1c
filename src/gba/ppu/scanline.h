// The scanline renderers shared by the picture unit: the native one that draws
// a 240-pixel row and the widened one that draws a view row with margins, plus
// the OBJ window mask builder they both use.
#pragma once

#include <cstdint>

namespace gba {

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

}  // namespace gba
