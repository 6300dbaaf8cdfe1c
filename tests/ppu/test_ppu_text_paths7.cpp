// Text backgrounds against the reference renderer where windows hide layers
// over stretches of columns: tiles a window hides are not drawn at all, for
// the front layers and for the back ones (where nearer layers also cover
// columns), so every way a hidden stretch can start, end or be broken by a
// shown column within a group of tiles has to come out as the reference
// draws it, on both vector paths, natively and in widened views.
#include <gtest/gtest.h>

#include <algorithm>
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

Scene windowed_scene(std::mt19937& rng) {
    Scene s;
    for (u32 a = 0; a < 0x10000; ++a) {
        u8 b = static_cast<u8>(rng());
        // A third of the texels transparent: nearer layers cover most
        // columns, not all.
        if (rng() % 3 == 0) b &= 0x0F;
        if (rng() % 3 == 0) b &= 0xF0;
        s.vram[a] = b;
    }
    for (auto& b : s.pal) b = static_cast<u8>(rng());
    // All four text layers, WIN0 and WIN1; layer 1 in 256 colours.
    s.dispcnt = 0x6F00;
    const u16 cnt[4] = {0x0001 | (28 << 8), 0x4084 | (24 << 8), 0x8002 | (16 << 8),
                        0xC00B | (20 << 8)};
    for (int n = 0; n < 4; ++n) s.reg16(0x08 + 2 * n, cnt[n]);
    return s;
}

void check_windowed(bool baseline, u32 left, u32 right) {
    gba::ppu_force_baseline_vectors(baseline);
    std::mt19937 rng(707);
    Scene s = windowed_scene(rng);
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    ppu.set_view_margins(left, right, 0, 0);
    ref.set_view_margins(left, right, 0, 0);
    for (int f = 0; f < 24; ++f) {
        // Window edges at any column (a narrow window now and then), and
        // controls that hide each layer somewhere: inside a window, outside
        // both, or everywhere.
        const auto edges = [&] {
            const u32 a = rng() % 241, b = (rng() % 4 == 0) ? a + rng() % 9 : rng() % 241;
            return static_cast<u16>((std::min(a, b) << 8) | std::min<u32>(std::max(a, b), 240));
        };
        s.reg16(0x40, edges());
        s.reg16(0x42, edges());
        s.reg16(0x44, static_cast<u16>((rng() % 40) << 8 | (100 + rng() % 61)));
        s.reg16(0x46, static_cast<u16>((rng() % 100) << 8 | (120 + rng() % 41)));
        s.reg16(0x48, static_cast<u16>((rng() & 0x3F3F) | 0x1010));
        s.reg16(0x4A, static_cast<u16>(f % 6 == 5 ? 0x0000 : (rng() & 0x003F) | 0x0010));
        for (int n = 0; n < 4; ++n) {
            s.reg16(0x10 + 4 * n, static_cast<u16>(rng() & 0x1FF));
            s.reg16(0x12 + 4 * n, static_cast<u16>(rng() & 0x1FF));
        }
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<u8> got(ppu.view_bytes(), 0xCD), want(ref.view_bytes(), 0x5A);
        ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ASSERT_EQ(got.size(), want.size());
        ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
    }
    gba::ppu_force_baseline_vectors(false);
}

TEST(PpuTextPaths7, WindowHiddenStretchesMatchReference) {
    check_windowed(false, 0, 0);
    check_windowed(false, 53, 90);
}

TEST(PpuTextPaths7, WindowHiddenStretchesMatchReferenceOnBaselineVectors) {
    check_windowed(true, 0, 0);
    check_windowed(true, 53, 90);
}

}  // namespace
