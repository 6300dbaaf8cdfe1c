// Reference renderer: the picture unit's line set-up around the scanline
// renderers (affine reference latching, margin rows drawn with line 0, whole
// frames), as gba::GbaPpu does it.
#include <algorithm>
#include <cstring>

#include "gba/byte_order.h"
#include "ppu_reference/reference_renderer.h"

namespace ppu_reference {

namespace {

// Feeds single lines or whole frames to the row renderers and keeps the affine reference points
// between lines. render_scanline copies this many register bytes, patches the references in the
// copy and draws into the object's own frame, so it depends on the lines before it. render draws a
// complete picture into the caller's buffer from one set of registers. Both switch to the wide
// renderer as soon as any margin is set.
constexpr std::size_t kIoRenderBytes = 0x60;

// Shifting left by 4 and back extends the sign from bit 27: 0x0FFFFFFF becomes -1.
std::int32_t rd_ref28(const std::uint8_t* p) {
    return static_cast<std::int32_t>(gba::le32(p) << 4) >> 4;
}

std::int32_t rd_s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void write_ref28(std::uint8_t* p, std::int32_t value) {
    const std::uint32_t v = static_cast<std::uint32_t>(value) & 0x0FFFFFFFu;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

ReferencePpu::ReferencePpu() : frame(gba::GbaPpu::kFrameBytes, 0) {}

void ReferencePpu::set_view_margins(std::uint32_t left, std::uint32_t right, std::uint32_t top,
                                    std::uint32_t bottom) {
    margin_left = std::min(left, gba::GbaPpu::kMaxMarginX);
    margin_right = std::min(right, gba::GbaPpu::kMaxMarginX);
    margin_top = std::min(top, gba::GbaPpu::kMaxMarginY);
    margin_bottom = std::min(bottom, gba::GbaPpu::kMaxMarginY);
}

void ReferencePpu::render_scanline(std::uint32_t line_number, std::uint16_t dispcnt,
                                   const std::uint8_t* io, const std::uint8_t* vram,
                                   const std::uint8_t* oam, const std::uint8_t* palette) {
    // A local copy, because the reference points are rewritten below while io is read-only.
    std::uint8_t regs[kIoRenderBytes];
    std::memcpy(regs, io, kIoRenderBytes);
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* base = regs + 0x20 + 0x10 * i;
        gba::AffineRef& ref = affine_ref[i];
        if (line_number == 0 || !ref.x_valid || ref.x_dirty) {
            ref.x = rd_ref28(base + 8);
            ref.x_valid = 1;
        }
        if (line_number == 0 || !ref.y_valid || ref.y_dirty) {
            ref.y = rd_ref28(base + 12);
            ref.y_valid = 1;
        }
        ref.x_dirty = 0;
        ref.y_dirty = 0;
        const std::int32_t pb = rd_s16(base + 2);
        const std::int32_t pd = rd_s16(base + 6);
        const std::int64_t n = line_number;
        write_ref28(base + 8, static_cast<std::int32_t>(ref.x - n * pb));
        write_ref28(base + 12, static_cast<std::int32_t>(ref.y - n * pd));
        ref.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(ref.x) +
                                          static_cast<std::uint32_t>(pb));
        ref.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(ref.y) +
                                          static_cast<std::uint32_t>(pd));
    }

    // This return has to stay after the reference update: lines past the screen still advance the
    // references and clear the dirty flags.
    if (line_number >= 160) return;
    const bool margins = (margin_left | margin_right | margin_top | margin_bottom) != 0;
    if (!margins) {
        render_scanline_internal(frame.data(), line_number, dispcnt, regs, vram, oam, palette);
        return;
    }
    const std::uint32_t w = view_width();
    if (line_number == 0 && (margin_top | margin_bottom) != 0) {
        for (std::int32_t row = -static_cast<std::int32_t>(margin_top); row < 0; ++row) {
            render_scanline_wide(frame.data(), row, dispcnt, regs, vram, oam, palette, w,
                                 margin_left, margin_top);
        }
        const std::int32_t last = static_cast<std::int32_t>(160 + margin_bottom);
        for (std::int32_t row = 160; row < last; ++row) {
            render_scanline_wide(frame.data(), row, dispcnt, regs, vram, oam, palette, w,
                                 margin_left, margin_top);
        }
    }
    render_scanline_wide(frame.data(), static_cast<std::int32_t>(line_number), dispcnt, regs, vram,
                         oam, palette, w, margin_left, margin_top);
}

// Neither reads nor changes the carried references: X and Y in io count as the values for row 0,
// and writes in mid-frame have no part in the result.
void ReferencePpu::render(std::uint8_t* out, std::uint16_t dispcnt, const std::uint8_t* io,
                          const std::uint8_t* vram, const std::uint8_t* oam,
                          const std::uint8_t* palette) const {
    if ((margin_left | margin_right | margin_top | margin_bottom) == 0) {
        for (std::uint32_t y = 0; y < 160; ++y) {
            render_scanline_internal(out, y, dispcnt, io, vram, oam, palette);
        }
        return;
    }
    const std::int32_t last = static_cast<std::int32_t>(160 + margin_bottom);
    for (std::int32_t row = -static_cast<std::int32_t>(margin_top); row < last; ++row) {
        render_scanline_wide(out, row, dispcnt, io, vram, oam, palette, view_width(), margin_left,
                             margin_top);
    }
}

// Only marks the axis; the next render_scanline reads the new value from its io. Backgrounds other
// than 2 and 3 are ignored.
void ReferencePpu::note_affine_reference_write(std::uint32_t bg, bool y) {
    if (bg != 2 && bg != 3) return;
    gba::AffineRef& ref = affine_ref[bg - 2];
    if (y) {
        ref.y_dirty = 1;
    } else {
        ref.x_dirty = 1;
    }
}

}  // namespace ppu_reference
