// Test scenes for the picture unit: plain arrays standing in for the register
// block, video RAM, OAM and palette, with writers for the structures the
// renderer reads and a frame comparison that reports the first mismatches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/ppu.h"
#include "gba/ppu/scanline.h"
#include "gba/ppu/widescreen_hooks.h"

namespace ppu_test {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Seeded random choices for the random scenes: the same seed draws the same scene.
class Rng {
  public:
    explicit Rng(u32 seed) : gen_(seed) {}
    u32 next() { return static_cast<u32>(gen_()); }
    // Takes the remainder of one 32-bit draw, so the result lies in 0..n-1 and n must not be zero.
    u32 below(u32 n) { return next() % n; }
    // Both ends are included: range(-300, 300) draws below(601) and shifts it down by 300. hi must
    // not be less than lo.
    std::int32_t range(std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(below(static_cast<u32>(hi - lo + 1)));
    }
    bool chance(u32 percent) { return below(100) < percent; }
    u8 byte() { return static_cast<u8>(next()); }
    u16 half() { return static_cast<u16>(next()); }

  private:
    // The standard fixes this generator's output for a given seed, so a scene depends only on the
    // seed and the order of the draws. Adding or moving a draw changes everything drawn after it.
    std::mt19937 gen_;
};

struct Rgb {
    u8 r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Red sits in the low five bits, then green, then blue; bit 15 is ignored. Each channel is widened
// by repeating its top bits at the bottom, so 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
inline Rgb rgb15(u16 c) {
    auto e = [](u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); };
    return {e(c & 31), e((c >> 5) & 31), e((c >> 10) & 31)};
}

// Each channel must be 0..31; a larger value would spill into the next channel's bits.
inline Rgb rgb5(u32 r, u32 g, u32 b) {
    return rgb15(static_cast<u16>(r | (g << 5) | (b << 10)));
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

inline std::string to_string(Rgb c) {
    // The longest text, "(255,255,255)", takes 14 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "(%u,%u,%u)", unsigned{c.r}, unsigned{c.g}, unsigned{c.b});
    return text;
}

struct Scene {
    std::vector<u8> io = std::vector<u8>(0x400, 0);
    std::vector<u8> vram = std::vector<u8>(0x18000, 0);
    std::vector<u8> oam = std::vector<u8>(0x400, 0);
    std::vector<u8> pal = std::vector<u8>(0x400, 0);
    u16 dispcnt = 0;

    Scene() {
        // Every sprite starts hidden so that only the ones a test places show.
        for (int i = 0; i < 128; ++i) sprite(i, 0x0200, 0, 0);
    }

    // Stores the low byte first, as the other 16-bit writers here do. Offsets are not checked
    // against the array size.
    void reg16(u32 off, u16 v) {
        io[off] = static_cast<u8>(v);
        io[off + 1] = static_cast<u8>(v >> 8);
    }
    void reg32(u32 off, u32 v) {
        reg16(off, static_cast<u16>(v));
        reg16(off + 2, static_cast<u16>(v >> 16));
    }
    void bg_color(u32 index, u16 c) {
        pal[index * 2] = static_cast<u8>(c);
        pal[index * 2 + 1] = static_cast<u8>(c >> 8);
    }
    // Sprite colours follow the 256 background colours, so index 0 lands at palette byte 0x200.
    void obj_color(u32 index, u16 c) { bg_color(256 + index, c); }
    void vram16(u32 addr, u16 v) {
        vram[addr] = static_cast<u8>(v);
        vram[addr + 1] = static_cast<u8>(v >> 8);
    }
    // 16-colour tile pixel at (px, py).
    void tile4_pixel(u32 tile_addr, int px, int py, u8 nibble) {
        // A row is four bytes, with the left pixel of each pair in the low nibble: pixel (5, 2) is
        // the high nibble of byte 10. The other pixel of the pair is kept, which needs `nibble` to
        // be at most 15.
        u8& b = vram[tile_addr + py * 4 + px / 2];
        b = (px & 1) ? static_cast<u8>((b & 0x0F) | (nibble << 4))
                     : static_cast<u8>((b & 0xF0) | nibble);
    }
    void tile4_solid(u32 tile_addr, u8 nibble) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) tile4_pixel(tile_addr, x, y, nibble);
    }
    void tile8_solid(u32 tile_addr, u8 index) {
        for (int i = 0; i < 64; ++i) vram[tile_addr + i] = index;
    }
    // Full-screen 16-colour text background n: its map (screen block 8 + n)
    // all tile 1 + n, solid in colour `nibble`, character base 0.
    void solid_text_bg(int n, u16 priority, u8 nibble) {
        // Background 0 puts its map at 0x4000 and its tile at byte 32. Tile 0 is left alone.
        const u32 block = 8 + static_cast<u32>(n);
        const u32 tile = 1 + static_cast<u32>(n);
        reg16(0x08 + 2 * static_cast<u32>(n), static_cast<u16>(priority | (block << 8)));
        tile4_solid(tile * 32, nibble);
        for (u32 i = 0; i < 1024; ++i) vram16(block * 0x800 + i * 2, static_cast<u16>(tile));
        // Adds the layer's enable bit to those already set, so calls for several backgrounds
        // accumulate.
        dispcnt |= static_cast<u16>(0x100 << n);
    }
    // Bytes 6 and 7 of the entry are left alone, since affine_group() keeps its parameters there.
    void sprite(int n, u16 a0, u16 a1, u16 a2) {
        u8* e = oam.data() + n * 8;
        e[0] = static_cast<u8>(a0);
        e[1] = static_cast<u8>(a0 >> 8);
        e[2] = static_cast<u8>(a1);
        e[3] = static_cast<u8>(a1 >> 8);
        e[4] = static_cast<u8>(a2);
        e[5] = static_cast<u8>(a2 >> 8);
    }
    void affine_group(int g, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
        const int16_t v[4] = {pa, pb, pc, pd};
        for (int k = 0; k < 4; ++k) {
            // A group is spread over four 8-byte sprite entries, one parameter in the last two
            // bytes of each: group 1 uses bytes 38, 46, 54 and 62.
            oam[g * 32 + 6 + k * 8] = static_cast<u8>(v[k]);
            oam[g * 32 + 7 + k * 8] = static_cast<u8>(static_cast<u16>(v[k]) >> 8);
        }
    }
    void identity_affine_bg(int n) {
        // n must be 2 or 3, giving 0x20 or 0x30. The value 256 is 1.0 in 8.8 fixed point; the
        // reference point is not touched.
        const u32 base = 0x20 + 0x10 * (n - 2);
        reg16(base, 256);
        reg16(base + 2, 0);
        reg16(base + 4, 0);
        reg16(base + 6, 256);
    }

    // Whole frame of the ppu's current view size.
    std::vector<u8> render(const gba::GbaPpu& ppu) const {
        // Prefilled with a nonzero byte so that pixels the renderer fails to write do not pass for
        // black.
        std::vector<u8> out(ppu.view_bytes(), 0xCD);
        ppu.render(out.data(), dispcnt, io.data(), vram.data(), oam.data(), pal.data());
        return out;
    }
    std::vector<u8> render_native() const {
        // A new instance per call, so no margins or other state carry over from an earlier render.
        gba::GbaPpu ppu;
        return render(ppu);
    }
};

inline Rgb pixel(const std::vector<u8>& frame, int width, int x, int y) {
    // Rows are packed without padding, three bytes per pixel; coordinates are not range-checked.
    const u8* p = frame.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

// Compares every pixel of a width x height frame with expect(x, y).
inline ::testing::AssertionResult frame_matches(const std::vector<u8>& frame, int width, int height,
                                                const std::function<Rgb(int, int)>& expect) {
    int bad = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb got = pixel(frame, width, x, y);
            const Rgb want = expect(x, y);
            if (got != want) {
                // Only the first five mismatches are spelled out, but counting goes on so the
                // message gives the full total.
                if (bad < 5) {
                    first += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " +
                             to_string(got) + " want " + to_string(want) + ";";
                }
                ++bad;
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << first;
}

inline ::testing::AssertionResult native_matches(const std::vector<u8>& frame,
                                                 const std::function<Rgb(int, int)>& expect) {
    return frame_matches(frame, 240, 160, expect);
}

// Restores the process-wide hooks and foreign pointers around each test.
class PpuGlobalsGuard : public ::testing::Test {
  protected:
    // Clearing beforehand as well keeps a test from inheriting state set outside this fixture. A
    // derived fixture that overrides SetUp or TearDown has to call these versions itself.
    void SetUp() override {
        ws_reset_hooks();
        gba::foreign_presentation_internal::clear();
    }
    void TearDown() override {
        ws_reset_hooks();
        gba::foreign_presentation_internal::clear();
    }
};

}  // namespace ppu_test
