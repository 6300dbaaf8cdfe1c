// The picture unit: display timing (dot and line counters that raise the
// HBlank, VBlank and VCount events), the working and presented 24-bit frame
// buffers, the internal affine reference points kept between lines, and the
// picture unit's save-state section.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace corvane::debug

namespace gba {

class GbaPpu;

// Told of every rendered scanline and every latched frame. The picture unit
// never owns or deletes it.
class PpuObserver {
  public:
    virtual ~PpuObserver() = default;
    virtual void on_scanline(const GbaPpu& ppu, std::uint32_t line, std::uint16_t dispcnt,
                             const std::uint8_t* io, const std::uint8_t* vram,
                             const std::uint8_t* oam, const std::uint8_t* palette) = 0;
    virtual void on_frame_latched() = 0;
};

// Internal reference point of one affine background (20.8 fixed point).
struct AffineRef {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t x_valid = 0;
    std::uint8_t y_valid = 0;
    std::uint8_t x_dirty = 0;
    std::uint8_t y_dirty = 0;
};

class GbaPpu {
  public:
    static constexpr std::uint32_t kNativeWidth = 240;
    static constexpr std::uint32_t kNativeHeight = 160;
    static constexpr std::uint32_t kMaxMarginX = 168;
    static constexpr std::uint32_t kMaxMarginY = 352;
    static constexpr std::uint32_t kMaxViewWidth = kNativeWidth + 2 * kMaxMarginX;    // 576
    static constexpr std::uint32_t kMaxViewHeight = kNativeHeight + 2 * kMaxMarginY;  // 864
    static constexpr std::size_t kFrameBytes = std::size_t{kMaxViewWidth} * kMaxViewHeight * 3;
    static constexpr std::size_t kNativeFrameBytes = std::size_t{kNativeWidth} * kNativeHeight * 3;

    static constexpr std::uint32_t kDotsPerLine = 308;
    static constexpr std::uint32_t kLinesPerFrame = 228;
    static constexpr std::uint32_t kHblankDot = 252;
    static constexpr std::uint32_t kCyclesPerDot = 4;

    // tick() result bits.
    static constexpr std::uint32_t kEventVblank = 1u << 0;
    static constexpr std::uint32_t kEventHblank = 1u << 8;
    static constexpr std::uint32_t kEventLyc = 1u << 16;
    static constexpr std::uint32_t kEventFrameWrap = 1u << 24;

    GbaPpu();
    ~GbaPpu();
    GbaPpu(const GbaPpu&) = delete;
    GbaPpu& operator=(const GbaPpu&) = delete;

    void reset();
    void set_view_margins(std::uint32_t left, std::uint32_t right, std::uint32_t top,
                          std::uint32_t bottom);

    std::uint32_t tick(std::uint32_t cycles, std::uint16_t lyc);
    std::uint32_t cycles_until_next_event() const;

    // Memory arguments: io is the register block (byte 0 = 0x04000000), vram
    // 96 KiB, oam 1 KiB, palette 1 KiB (background half, then sprite half).
    void render_scanline(std::uint32_t line, std::uint16_t dispcnt, const std::uint8_t* io,
                         const std::uint8_t* vram, const std::uint8_t* oam,
                         const std::uint8_t* palette);
    void render(std::uint8_t* out, std::uint16_t dispcnt, const std::uint8_t* io,
                const std::uint8_t* vram, const std::uint8_t* oam,
                const std::uint8_t* palette) const;
    void mark_framebuffer_latched();
    void latch_framebuffer(std::uint16_t dispcnt, const std::uint8_t* io, const std::uint8_t* vram,
                           const std::uint8_t* oam, const std::uint8_t* palette);
    void render_presentation_scanline(const GbaPpu& source, std::uint32_t line,
                                      std::uint16_t dispcnt, const std::uint8_t* io,
                                      const std::uint8_t* vram, const std::uint8_t* oam,
                                      const std::uint8_t* palette);

    void note_affine_reference_write(std::uint32_t bg, bool y);

    void serialize(corvane::debug::SnapshotWriter& w) const;
    void deserialize(corvane::debug::SnapshotReader& r);

    std::uint32_t view_width() const { return kNativeWidth + margin_left + margin_right; }
    std::uint32_t view_height() const { return kNativeHeight + margin_top + margin_bottom; }
    std::size_t view_bytes() const { return std::size_t{view_width()} * view_height() * 3; }
    bool has_margins() const {
        return (margin_left | margin_right | margin_top | margin_bottom) != 0;
    }

    PpuObserver* observer = nullptr;
    std::uint32_t line = 0;
    std::uint32_t dot = 0;
    std::uint32_t cycle_remainder = 0;
    std::uint16_t vcount = 0;
    std::uint64_t frame_count = 0;
    std::vector<std::uint8_t> working_frame;
    std::vector<std::uint8_t> presented_frame;
    bool frame_latched = false;
    AffineRef affine_ref[2];  // BG2, BG3
    std::uint32_t margin_left = 0;
    std::uint32_t margin_right = 0;
    std::uint32_t margin_top = 0;
    std::uint32_t margin_bottom = 0;

  private:
    // Brings every view row of the working frame that was not drawn since
    // the last latch up to the presented frame, as if the latch had copied
    // the frame rather than exchanged the buffers. Anything that writes the
    // working frame other than the scanline renderer calls it first.
    void settle_working_frame();

    // The latch exchanges the two buffers, which leaves the working frame one
    // frame behind until its rows are drawn again; these track which view
    // rows have been drawn since.
    void note_rows_drawn(std::uint32_t first, std::uint32_t count);
    bool working_behind_ = false;
    std::uint32_t rows_drawn_count_ = 0;
    std::uint8_t rows_drawn_[kMaxViewHeight] = {};
};

}  // namespace gba
