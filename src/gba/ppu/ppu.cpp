/*
 * Advances the display counters, draws rows into a working frame and exchanges it with the
 * presented frame at a latch. tick moves dot and line and returns event bits; it draws nothing, so
 * the caller has to act on them by calling render_scanline and a latch method. render_scanline
 * carries the affine reference points from line to line, so lines have to come in order, starting
 * at 0. After a latch the working frame holds older rows, and the row tracking lets
 * settle_working_frame fill in those not drawn since, before the margins change or the next latch.
 */
#include "gba/ppu/ppu.h"

#include <algorithm>
#include <cstring>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/row_context.h"
#include "gba/ppu/scanline.h"

namespace gba {

namespace {

constexpr std::size_t kIoRenderBytes = 0x60;

// One little-endian store (the renderers assume a little-endian host): the
// renderers read the point back as one word.
void write_ref28(std::uint8_t* p, std::int32_t value) {
    const std::uint32_t v = static_cast<std::uint32_t>(value) & 0x0FFFFFFFu;
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Both buffers have room for the largest view, 576 x 864 x 3 = 1492992 bytes, so a margin change
// needs no reallocation.
GbaPpu::GbaPpu() : working_frame(kFrameBytes, 0), presented_frame(kFrameBytes, 0) {}

GbaPpu::~GbaPpu() = default;

void GbaPpu::reset() {
    foreign_presentation_internal::clear();
    line = 0;
    dot = 0;
    cycle_remainder = 0;
    vcount = 0;
    frame_count = 0;
    frame_latched = false;
    affine_ref[0] = AffineRef{};
    affine_ref[1] = AffineRef{};
    std::fill(working_frame.begin(), working_frame.end(), 0xFF);
    std::fill(presented_frame.begin(), presented_frame.end(), 0xFF);
    working_behind_ = false;
}

void GbaPpu::set_view_margins(std::uint32_t left, std::uint32_t right, std::uint32_t top,
                              std::uint32_t bottom) {
    left = std::min(left, kMaxMarginX);
    right = std::min(right, kMaxMarginX);
    top = std::min(top, kMaxMarginY);
    bottom = std::min(bottom, kMaxMarginY);
    if (left != margin_left || right != margin_right || top != margin_top ||
        bottom != margin_bottom) {
        frame_latched = false;
        // Rows are tracked in the layout they were drawn in.
        settle_working_frame();
    }
    // Assigned after settling, because view_width() and view_height() give the settling its row
    // layout.
    margin_left = left;
    margin_right = right;
    margin_top = top;
    margin_bottom = bottom;
}

std::uint32_t GbaPpu::tick(std::uint32_t cycles, std::uint16_t lyc) {
    // Summed in 64 bits: a caller may hand over up to 0xFFFFFFFF cycles.
    const std::uint64_t pending = std::uint64_t{cycle_remainder} + cycles;
    // Cycles short of a dot carry over: remainder 3 plus 6 cycles is 9, which gives 2 dots and
    // leaves 1.
    cycle_remainder = static_cast<std::uint32_t>(pending % kCyclesPerDot);
    std::uint64_t dots = pending / kCyclesPerDot;

    // A halted guest hands over long stretches, so the counters jump from
    // event to event (HBlank start, line start) instead of walking dots.
    constexpr std::uint64_t kDotsPerFrame = std::uint64_t{kDotsPerLine} * kLinesPerFrame;
    std::uint32_t events = 0;
    while (dots != 0) {
        if (dot < kHblankDot) {
            const std::uint32_t to_hblank = kHblankDot - dot;
            if (dots < to_hblank) {
                dot += static_cast<std::uint32_t>(dots);
                break;
            }
            dots -= to_hblank;
            dot = kHblankDot;
            events |= kEventHblank;
            continue;
        }
        // A dot past the line (only a hand-set one) ends the line at the next dot.
        const std::uint32_t to_line_end = dot < kDotsPerLine ? kDotsPerLine - dot : 1;
        if (dots < to_line_end) {
            dot += static_cast<std::uint32_t>(dots);
            break;
        }
        dots -= to_line_end;
        dot = 0;
        if (line >= kLinesPerFrame - 1) {
            line = 0;
            ++frame_count;
            events |= kEventFrameWrap;
        } else {
            ++line;
            if (line == kNativeHeight) events |= kEventVblank;
        }
        vcount = static_cast<std::uint16_t>(line);
        // Compared on entering a line, after a wrap as well, so lyc = 0 matches; a value above 227
        // never does.
        if (line == lyc) events |= kEventLyc;
        // Whole frames from a line start pass every event once and come back
        // to the same place.
        if (dots >= kDotsPerFrame) {
            // A frame is 308 x 228 = 70224 dots, so 150000 dots add 2 frames and leave 9552 to
            // walk.
            frame_count += dots / kDotsPerFrame;
            dots %= kDotsPerFrame;
            events |= kEventHblank | kEventVblank | kEventFrameWrap;
            if (lyc < kLinesPerFrame) events |= kEventLyc;
        }
    }
    return events;
}

std::uint32_t GbaPpu::cycles_until_next_event() const {
    const std::uint32_t target =
        dot < kHblankDot ? kHblankDot * kCyclesPerDot : kDotsPerLine * kCyclesPerDot;
    // Dot 250 with remainder 1 is 1001 cycles into the line, and HBlank is at 1008, so 7 remain.
    const std::uint32_t done = dot * kCyclesPerDot + cycle_remainder;
    if (done >= target) return 1;
    return target - done;
}

void GbaPpu::render_scanline(std::uint32_t line_number, std::uint16_t dispcnt,
                             const std::uint8_t* io, const std::uint8_t* vram,
                             const std::uint8_t* oam, const std::uint8_t* palette) {
    if (observer) observer->on_scanline(*this, line_number, dispcnt, io, vram, oam, palette);

    // The renderers derive a line's start point as register + line x PB, so
    // the copy holds the internal point moved back by that much.
    std::uint8_t regs[kIoRenderBytes];
    std::memcpy(regs, io, kIoRenderBytes);
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* base = regs + 0x20 + 0x10 * i;
        AffineRef& ref = affine_ref[i];
        if (line_number == 0 || !ref.x_valid || ref.x_dirty) {
            ref.x = ppu_detail::rd_ref28(base + 8);
            ref.x_valid = 1;
        }
        if (line_number == 0 || !ref.y_valid || ref.y_dirty) {
            ref.y = ppu_detail::rd_ref28(base + 12);
            ref.y_valid = 1;
        }
        ref.x_dirty = 0;
        ref.y_dirty = 0;
        const std::int32_t pb = ppu_detail::rd_s16(base + 2);
        const std::int32_t pd = ppu_detail::rd_s16(base + 6);
        const std::int64_t n = line_number;
        write_ref28(base + 8, static_cast<std::int32_t>(ref.x - n * pb));
        write_ref28(base + 12, static_cast<std::int32_t>(ref.y - n * pd));
        // Unsigned addition wraps where signed overflow would be undefined.
        ref.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(ref.x) +
                                          static_cast<std::uint32_t>(pb));
        ref.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(ref.y) +
                                          static_cast<std::uint32_t>(pd));
    }

    // The points have advanced by now, so a call for a blanking line moves them too but draws
    // nothing.
    if (line_number >= kNativeHeight) return;
    if (!has_margins()) {
        render_scanline_internal(working_frame.data(), line_number, dispcnt, regs, vram, oam,
                                 palette);
        note_rows_drawn(line_number, 1);
        return;
    }
    const std::uint32_t w = view_width();
    if (line_number == 0 && (margin_top | margin_bottom) != 0) {
        for (std::int32_t row = -static_cast<std::int32_t>(margin_top); row < 0; ++row) {
            render_scanline_wide(working_frame.data(), row, dispcnt, regs, vram, oam, palette, w,
                                 margin_left, margin_top);
        }
        const std::int32_t last = static_cast<std::int32_t>(kNativeHeight + margin_bottom);
        for (std::int32_t row = kNativeHeight; row < last; ++row) {
            render_scanline_wide(working_frame.data(), row, dispcnt, regs, vram, oam, palette, w,
                                 margin_left, margin_top);
        }
        note_rows_drawn(0, margin_top);
        note_rows_drawn(margin_top + kNativeHeight, margin_bottom);
    }
    render_scanline_wide(working_frame.data(), static_cast<std::int32_t>(line_number), dispcnt,
                         regs, vram, oam, palette, w, margin_left, margin_top);
    note_rows_drawn(margin_top + line_number, 1);
}

// Draws the whole view from one set of registers and does not use the stored affine points. Rows
// drawn here are not noted, even if out is the working frame.
void GbaPpu::render(std::uint8_t* out, std::uint16_t dispcnt, const std::uint8_t* io,
                    const std::uint8_t* vram, const std::uint8_t* oam,
                    const std::uint8_t* palette) const {
    if (!has_margins()) {
        for (std::uint32_t y = 0; y < kNativeHeight; ++y) {
            render_scanline_internal(out, y, dispcnt, io, vram, oam, palette);
        }
        return;
    }
    const std::int32_t first = -static_cast<std::int32_t>(margin_top);
    const std::int32_t last = static_cast<std::int32_t>(kNativeHeight + margin_bottom);
    for (std::int32_t row = first; row < last; ++row) {
        render_scanline_wide(out, row, dispcnt, io, vram, oam, palette, view_width(), margin_left,
                             margin_top);
    }
}

void GbaPpu::note_rows_drawn(std::uint32_t first, std::uint32_t count) {
    if (!working_behind_) return;
    for (std::uint32_t r = first; r < first + count; ++r) {
        // The XOR adds 1 the first time a row is drawn and 0 when it is drawn again, so the count
        // can be compared with the view height.
        rows_drawn_count_ += rows_drawn_[r] ^ 1u;
        rows_drawn_[r] = 1;
    }
}

void GbaPpu::settle_working_frame() {
    if (!working_behind_) return;
    working_behind_ = false;
    const std::uint32_t h = view_height();
    if (rows_drawn_count_ == h) return;
    const std::size_t stride = std::size_t{view_width()} * 3;
    for (std::uint32_t r = 0; r < h; ++r) {
        if (!rows_drawn_[r]) {
            std::memcpy(working_frame.data() + r * stride, presented_frame.data() + r * stride,
                        stride);
        }
    }
}

// Settling has to come before the swap, while presented_frame still holds the rows that this frame
// did not draw. A pointer into either buffer refers to the other frame afterwards.
void GbaPpu::mark_framebuffer_latched() {
    // Exchanging the buffers instead of copying the frame saves a whole
    // frame's copy at every VBlank; the working frame catches up row by row
    // as it is drawn again (see settle_working_frame).
    settle_working_frame();
    working_frame.swap(presented_frame);
    working_behind_ = true;
    rows_drawn_count_ = 0;
    std::memset(rows_drawn_, 0, sizeof rows_drawn_);
    frame_latched = true;
    if (observer) observer->on_frame_latched();
}

void GbaPpu::latch_framebuffer(std::uint16_t dispcnt, const std::uint8_t* io,
                               const std::uint8_t* vram, const std::uint8_t* oam,
                               const std::uint8_t* palette) {
    render(working_frame.data(), dispcnt, io, vram, oam, palette);
    // render() does not note its rows, so with the flag left set, settling would copy old rows
    // over the new ones.
    working_behind_ = false;  // every row was drawn
    mark_framebuffer_latched();
}

void GbaPpu::render_presentation_scanline(const GbaPpu& source, std::uint32_t line_number,
                                          std::uint16_t dispcnt, const std::uint8_t* io,
                                          const std::uint8_t* vram, const std::uint8_t* oam,
                                          const std::uint8_t* palette) {
    // Takes over the source's points, so call this before the source renders the same line; its
    // own call moves them on by PB and PD.
    affine_ref[0] = source.affine_ref[0];
    affine_ref[1] = source.affine_ref[1];
    render_scanline(line_number, dispcnt, io, vram, oam, palette);
}

// Marks the point and reads nothing; the next render_scanline loads the register, so of several
// writes between two lines the last one counts.
void GbaPpu::note_affine_reference_write(std::uint32_t bg, bool y) {
    if (bg != 2 && bg != 3) return;
    AffineRef& ref = affine_ref[bg - 2];
    if (y) {
        ref.y_dirty = 1;
    } else {
        ref.x_dirty = 1;
    }
}

}  // namespace gba
