// Affine and bitmap backgrounds on rows that are neither rotated nor scaled
// (the usual case in games, drawn by a path of its own), mixed with rotated
// rows, against the reference renderer: every map size, wrap and clip at both
// edges, windows, every bitmap mode and page, natively and widened.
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

// Reference point and parameters of BG2 or BG3: mostly one texel per column
// with no rotation, starting anywhere around (and outside) the layer.
void random_affine_regs(Rng& r, Scene& s, int n) {
    const u32 base = 0x20 + 0x10 * static_cast<u32>(n - 2);
    const bool unscaled = r.below(4) != 0;
    s.reg16(base, static_cast<u16>(unscaled ? 256 : r.range(-400, 400)));
    s.reg16(base + 2, static_cast<u16>(r.range(-300, 300)));
    s.reg16(base + 4, static_cast<u16>(unscaled ? 0 : r.range(-300, 300)));
    s.reg16(base + 6, static_cast<u16>(r.range(-300, 300)));
    // Fractions included: they must not shift an unscaled row.
    s.reg32(base + 8, static_cast<u32>(r.range(-1100 * 256, 1100 * 256)));
    s.reg32(base + 12, static_cast<u32>(r.range(-1100 * 256, 1100 * 256)));
}

Scene random_scene(Rng& r, int i) {
    Scene s;
    for (auto& b : s.vram) b = r.below(3) == 0 ? 0 : r.byte();
    for (auto& b : s.pal) b = r.byte();
    const u16 modes[] = {1, 2, 3, 4, 5};
    s.dispcnt = static_cast<u16>(modes[i % 5] | 0x0C00 | (r.below(2) << 4) | (r.below(8) << 13));
    for (int n = 2; n <= 3; ++n) {
        s.reg16(0x08 + 2 * static_cast<u32>(n),
                static_cast<u16>(r.below(4) | (r.below(4) << 2) | (r.below(32) << 8) |
                                 (r.below(2) << 13) | (r.below(4) << 14)));
        random_affine_regs(r, s, n);
    }
    for (u32 off = 0x40; off < 0x4C; off += 2) s.reg16(off, static_cast<u16>(r.range(0, 0xFFFF)));
    s.reg16(0x50, static_cast<u16>(r.range(0, 0xFFFF)));
    s.reg16(0x52, static_cast<u16>((r.below(17) << 8) | r.below(17)));
    return s;
}

TEST(PpuAffinePaths, UnscaledAndRotatedRowsMatchTheReference) {
    for (int i = 0; i < 200; ++i) {
        const u32 seed = 5000 + static_cast<u32>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(seed);
        Scene s = random_scene(r, i);
        gba::GbaPpu ppu;
        ppu_reference::ReferencePpu ref;
        if (i % 3 == 1) {
            const u32 left = r.below(169), right = r.below(169);
            ppu.set_view_margins(left, right, 0, 0);
            ref.set_view_margins(left, right, 0, 0);
        }
        for (u32 line = 0; line < 160; ++line) {
            // Now and then a row of other parameters or another reference point.
            if (r.below(16) == 0) {
                const int n = 2 + static_cast<int>(r.below(2));
                random_affine_regs(r, s, n);
                for (bool y : {false, true}) {
                    ppu.note_affine_reference_write(static_cast<u32>(n), y);
                    ref.note_affine_reference_write(static_cast<u32>(n), y);
                }
            }
            ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                s.pal.data());
            ref.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                s.pal.data());
        }
        const std::vector<u8> got(
            ppu.working_frame.begin(),
            ppu.working_frame.begin() + static_cast<std::ptrdiff_t>(ppu.view_bytes()));
        const std::vector<u8> want(
            ref.frame.begin(), ref.frame.begin() + static_cast<std::ptrdiff_t>(ppu.view_bytes()));
        ASSERT_EQ(got.size(), want.size());
        ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
    }
}

}  // namespace
