// Rotated and scaled affine layers at the edges of their arithmetic, and
// bitmap rows (the direct-colour ones build a colour table of their own),
// both against the reference renderer, natively and widened.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

struct Rng {
    std::mt19937 gen;
    explicit Rng(u32 seed) : gen(seed) {}
    u32 below(u32 n) { return static_cast<u32>(gen() % n); }
    u8 byte() { return static_cast<u8>(gen()); }
    u16 half() { return static_cast<u16>(gen()); }
};

void fill_noise(Rng& r, Scene& s) {
    for (auto& b : s.vram) b = r.below(4) == 0 ? 0 : r.byte();
    for (auto& b : s.pal) b = r.byte();
}

struct Walk {
    const char* name;
    u16 pa, pb, pc, pd;
    u32 x, y;  // 28-bit reference point
};

// Steps and reference points at the ends of their ranges, where the
// position arithmetic of a row wraps round or leaves every map far behind.
const Walk kWalks[] = {
    {"largest steps", 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x07FFFFFF, 0x07FFFFFF},
    {"most negative steps", 0x8000, 0x8000, 0x8000, 0x8000, 0x08000000, 0x08000000},
    {"mixed extremes", 0x7FFF, 0x8000, 0x8001, 0x7FFF, 0x08000001, 0x07FFFF00},
    {"slow backward walk", 0xFFFF, 0x0001, 0x0003, 0xFFFD, 0x00000080, 0x0FFFFF80},
    {"columns only", 0x0000, 0x0100, 0x0000, 0x0100, 0x0FFF0000, 0x00010000},
    {"steep rotation", 0x0021, 0xFF00, 0x00FF, 0x0021, 0x0FFF8000, 0x00004000},
    {"half scale rotated", 0x0080, 0xFF90, 0x0070, 0x0080, 0x00003380, 0x0FFFF7C0},
};

TEST(PpuAffineWalks, ExtremeWalksOfEveryMapSizeMatchTheReference) {
    for (const Walk& w : kWalks) {
        for (u32 size = 0; size < 4; ++size) {
            for (bool wrap : {false, true}) {
                SCOPED_TRACE(std::string(w.name) + ", size " + std::to_string(size) +
                             (wrap ? ", wrapping" : ", clipped"));
                Rng r(size * 2 + (wrap ? 1 : 0));
                Scene s;
                fill_noise(r, s);
                s.dispcnt = 0x0C02;  // mode 2, BG2 and BG3
                for (u32 n = 2; n <= 3; ++n) {
                    const u32 base = 0x20 + 0x10 * (n - 2);
                    s.reg16(0x08 + 2 * n, static_cast<u16>(n | ((n - 2) << 2) | (n * 4 << 8) |
                                                           (wrap ? 0x2000 : 0) | (size << 14)));
                    // BG3 walks the other way round, so that both layers show.
                    const bool flip = n == 3;
                    s.reg16(base, flip ? w.pc : w.pa);
                    s.reg16(base + 2, flip ? w.pd : w.pb);
                    s.reg16(base + 4, flip ? w.pa : w.pc);
                    s.reg16(base + 6, flip ? w.pb : w.pd);
                    s.reg32(base + 8, flip ? w.y : w.x);
                    s.reg32(base + 12, flip ? w.x : w.y);
                }
                EXPECT_TRUE(same_as_reference(s, 0, 0)) << "native";
                EXPECT_TRUE(same_as_reference(s, 168, 168)) << "widened";
            }
        }
    }
}

WsMarginPixel g_margin_pixels[64];

const WsMarginPixel* margin_pixels(std::int32_t row, std::int32_t* start, std::int32_t* count) {
    *start = -40 + row % 7;
    *count = 64;
    return g_margin_pixels;
}

class PpuBitmapRows : public PpuGlobalsGuard {};

// Rows of the direct-colour modes take only part of the palette into their
// colour table; everything they can show must still come out right: the
// backdrop, sprites, margin sprite pixels, effects and windows, on rotated
// and plain rows, on both pages of modes 4 and 5, with BG2 or sprites off.
TEST_F(PpuBitmapRows, MatchTheReference) {
    for (u32 i = 0; i < 60; ++i) {
        SCOPED_TRACE("scene " + std::to_string(i));
        ws_reset_hooks();
        Rng r(700 + i);
        Scene s;
        fill_noise(r, s);
        for (auto& b : s.oam) b = r.byte();
        for (int n = 0; n < 128; ++n) {
            // Mostly shown, and with tiles in the half that bitmap modes keep
            // for sprites.
            if (r.below(3) != 0) s.oam[n * 8 + 1] &= 0xFC;
            s.oam[n * 8 + 5] |= 0x02;
        }
        const u16 mode = static_cast<u16>(3 + i % 3);
        s.dispcnt = static_cast<u16>(mode | 0x0040 | (r.below(2) << 4) | (r.below(8) << 13) |
                                     (i % 8 == 7 ? 0 : 0x0400) | (i % 5 == 4 ? 0 : 0x1000));
        if ((i / 3) % 3 == 0) {
            s.identity_affine_bg(2);
            s.reg32(0x28, r.below(64 * 256));
            s.reg32(0x2C, r.below(64 * 256));
        } else {
            for (u32 k = 0; k < 4; ++k) s.reg16(0x20 + 2 * k, static_cast<u16>(r.below(512) - 256));
            s.reg32(0x28, r.below(200 * 256));
            s.reg32(0x2C, r.below(150 * 256));
        }
        for (u32 off = 0x40; off < 0x4C; off += 2) s.reg16(off, r.half());
        s.reg16(0x50, r.half());
        s.reg16(0x52, static_cast<u16>((r.below(17) << 8) | r.below(17)));
        s.reg16(0x54, static_cast<u16>(r.below(17)));
        for (auto& p : g_margin_pixels) {
            p = {r.half(), static_cast<u8>(r.below(5)), static_cast<u8>(r.below(128))};
        }
        EXPECT_TRUE(same_as_reference(s, 0, 0)) << "native";
        EXPECT_TRUE(same_as_reference(s, 40, 40)) << "widened";
        g_ws_obj_margin_provider = margin_pixels;
        EXPECT_TRUE(same_as_reference(s, 40, 40)) << "widened with margin sprite pixels";
    }
}

}  // namespace
