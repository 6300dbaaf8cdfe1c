// The picture unit's save-state section body: display timing and the native
// 240 x 160 picture of the presented frame. The body is outside input (slot
// files, the suspend file, the debug server), so it is checked whole before
// anything of the unit changes; a refusal goes through the reader.
#include <cstring>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/ppu.h"
#include "gba/ppu/widescreen_hooks.h"
#include "gba/snapshot.h"

namespace gba {

namespace {
constexpr std::size_t kTimingBytes = 23;
constexpr std::size_t kNativeRowBytes = std::size_t{GbaPpu::kNativeWidth} * 3;
}  // namespace

void GbaPpu::serialize(corvane::debug::SnapshotWriter& w) const {
    w.u32(line);
    w.u32(dot);
    w.u32(cycle_remainder);
    w.u16(vcount);
    w.u64(frame_count);
    w.u8(frame_latched ? 1 : 0);
    const std::size_t stride = std::size_t{view_width()} * 3;
    const std::uint8_t* origin =
        presented_frame.data() + margin_top * stride + std::size_t{margin_left} * 3;
    for (std::uint32_t y = 0; y < kNativeHeight; ++y) {
        w.bytes(origin + y * stride, kNativeRowBytes);
    }
}

void GbaPpu::deserialize(corvane::debug::SnapshotReader& r) {
    const std::uint32_t new_line = r.u32();
    const std::uint32_t new_dot = r.u32();
    const std::uint32_t new_remainder = r.u32();
    const std::uint16_t new_vcount = r.u16();
    const std::uint64_t new_frame_count = r.u64();
    const bool latched = r.u8() != 0;
    const std::uint8_t* picture = r.view(kNativeFrameBytes);
    if (!picture || !r.ok) {
        r.refuse("PPU0: body ends before its %zu bytes", kTimingBytes + kNativeFrameBytes);
        return;
    }
    // Counters past the frame would never wrap, and VCOUNT must read the
    // line the renderer draws.
    if (new_line >= kLinesPerFrame || new_dot >= kDotsPerLine || new_remainder >= kCyclesPerDot) {
        r.refuse("PPU0: line %u, dot %u, remainder %u outside the frame", new_line, new_dot,
                 new_remainder);
        return;
    }
    if (new_vcount != new_line) {
        r.refuse("PPU0: vcount %u differs from line %u", unsigned{new_vcount}, new_line);
        return;
    }

    foreign_presentation_internal::clear();
    settle_working_frame();
    line = new_line;
    dot = new_dot;
    cycle_remainder = new_remainder;
    vcount = new_vcount;
    frame_count = new_frame_count;
    if (!has_margins()) {
        std::memcpy(presented_frame.data(), picture, kNativeFrameBytes);
        frame_latched = latched;
        std::memcpy(working_frame.data(), picture, kNativeFrameBytes);
    } else {
        // The margins are not in the section, so the next present renders
        // the whole view. The presented frame takes the picture too, though
        // unlatched it is not shown: saving before the next frame must write
        // the picture that was loaded, not the one from before the load.
        const std::size_t stride = std::size_t{view_width()} * 3;
        const std::size_t origin = margin_top * stride + std::size_t{margin_left} * 3;
        for (std::uint32_t y = 0; y < kNativeHeight; ++y) {
            const std::uint8_t* row = picture + y * kNativeRowBytes;
            std::memcpy(working_frame.data() + origin + y * stride, row, kNativeRowBytes);
            std::memcpy(presented_frame.data() + origin + y * stride, row, kNativeRowBytes);
        }
        frame_latched = false;
        // The blanking flags describe the state that was running before the
        // load; left set, they would black out the margins for the rest of
        // the run. Their owner recomputes them from the loaded guest state on
        // its next frame, and until then the margins follow the loaded
        // registers and video memory like any other frame.
        g_ws_pillarbox = 0;
        g_ws_pillarbox_left = 0;
        g_ws_pillarbox_right = 0;
    }
    affine_ref[0] = AffineRef{};
    affine_ref[1] = AffineRef{};
}

}  // namespace gba
