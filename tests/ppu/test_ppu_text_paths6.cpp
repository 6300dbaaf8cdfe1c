// Text backgrounds against the reference renderer while the horizontal
// scroll sweeps across whole screen blocks: groups of eight tiles then start
// at every column of a block, so that every way a group runs on into the next
// screen block (or wraps to the first) is drawn, on both vector paths, with
// 256-colour tiles lying both inside and past the end of video RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

Scene sweep_scene(std::mt19937& rng, bool opaque_front) {
    Scene s;
    for (u32 a = 0; a < 0x10000; ++a) {
        u8 b = static_cast<u8>(rng());
        // Half the texels transparent, so that nearer layers cover some
        // stretches of columns and leave others open.
        if (rng() % 2 == 0) b &= 0x0F;
        if (rng() % 2 == 0) b &= 0xF0;
        s.vram[a] = b;
    }
    for (auto& b : s.pal) b = static_cast<u8>(rng());
    s.dispcnt = 0x0F00;
    // Every screen size; layer 2 in 256 colours from a character base whose
    // last tiles lie past the end of video RAM.
    const u16 cnt[4] = {0x0000 | (28 << 8), 0x4005 | (24 << 8), 0x808E | (16 << 8),
                        0xC007 | (20 << 8)};
    for (int n = 0; n < 4; ++n) s.reg16(0x08 + 2 * n, cnt[n]);
    if (opaque_front) {
        // The two front layers' tiles opaque: the back layers find whole
        // stretches covered.
        for (u32 a = 0; a < 0xC000; ++a) s.vram[a] |= 0x11;
    }
    return s;
}

void check_sweep(bool baseline, u32 left, u32 right) {
    gba::ppu_force_baseline_vectors(baseline);
    std::mt19937 rng(606);
    for (int opaque = 0; opaque < 2; ++opaque) {
        Scene s = sweep_scene(rng, opaque == 1);
        gba::GbaPpu ppu;
        ppu_reference::ReferencePpu ref;
        ppu.set_view_margins(left, right, 0, 0);
        ref.set_view_margins(left, right, 0, 0);
        // 9 columns a frame: the first tile's column in its screen block and
        // the scroll within a tile both step through all their values.
        for (int f = 0; f < 32; ++f) {
            for (int n = 0; n < 4; ++n) {
                s.reg16(0x10 + 4 * n, static_cast<u16>(9 * f + 64 * n));
                s.reg16(0x12 + 4 * n, static_cast<u16>(5 * f + 3 * n));
            }
            SCOPED_TRACE("frame " + std::to_string(f) + (opaque ? " opaque front" : ""));
            std::vector<u8> got(ppu.view_bytes(), 0xCD), want(ref.view_bytes(), 0x5A);
            ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                       s.pal.data());
            ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                       s.pal.data());
            ASSERT_EQ(got.size(), want.size());
            ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
        }
    }
    gba::ppu_force_baseline_vectors(false);
}

TEST(PpuTextPaths6, ScrollSweepMatchesReference) {
    check_sweep(false, 0, 0);
    check_sweep(false, 77, 120);
}

TEST(PpuTextPaths6, ScrollSweepMatchesReferenceOnBaselineVectors) {
    check_sweep(true, 0, 0);
    check_sweep(true, 77, 120);
}

}  // namespace
