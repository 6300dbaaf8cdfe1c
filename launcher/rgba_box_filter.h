// Rescales an RGBA picture (straight alpha, 4 bytes a pixel) by averaging,
// for each output pixel, the box of source pixels it covers: colours are
// weighted by alpha, so transparent pixels lend no colour to an edge. Used
// for the country flags, at build time into the sheet and at run time out
// of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::launcher {

// `src_w` x `src_h` pixels at `src` with rows `src_stride` bytes apart
// into `dst_w` x `dst_h` pixels at `dst` with rows `dst_stride` bytes
// apart. Enlarging repeats pixels; an empty box gives transparent black.
void rgba_box_filter(const std::uint8_t* src, int src_w, int src_h, std::size_t src_stride, std::uint8_t* dst,
                     int dst_w, int dst_h, std::size_t dst_stride);

}  // namespace corvane::launcher
