// Text backgrounds against the reference renderer on scenes made for the
// tile-group walk: every layer on, tile data from solid to nearly empty (so
// that nearer layers cover whole stretches of columns, or almost), random
// depths, sizes, flips, banks, character bases and scrolls, windows, and
// widened rows of every width, so that rows end on every tile of a group.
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

Scene text_scene(std::mt19937& rng, int i) {
    auto below = [&rng](u32 n) { return static_cast<u32>(rng() % n); };
    Scene s;
    // How much of the tile data is transparent: none, noise, half, most.
    const int density = i % 4;
    for (u32 a = 0; a < 0x10000; ++a) {
        u8 b = static_cast<u8>(rng());
        if (density == 0) b |= 0x11;
        if (density == 2 && below(2) == 0) b = 0;
        if (density == 3 && below(10) != 0) b = 0;
        s.vram[a] = b;
    }
    // Map entries stay noise: any tile, flip and bank.
    for (u32 a = 0; a < 0x10000; a += 2) {
        if (below(8) == 0) s.vram16(a, static_cast<u16>(rng()));
    }
    for (auto& b : s.pal) b = static_cast<u8>(rng());
    s.dispcnt = static_cast<u16>(0x0F00 | (i % 5 == 4 ? 1 : 0));
    if (below(2) == 0) s.dispcnt |= static_cast<u16>((rng() & 7) << 13);
    for (int n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>(rng() & 0xFFCF));
        s.reg16(0x10 + 4 * n, static_cast<u16>(rng()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(rng()));
    }
    for (u32 off = 0x40; off < 0x4C; off += 2) s.reg16(off, static_cast<u16>(rng()));
    s.reg16(0x40, static_cast<u16>((below(240) << 8) | below(241)));
    s.reg16(0x50, static_cast<u16>(rng()));
    s.reg16(0x52, static_cast<u16>((below(17) << 8) | below(17)));
    s.reg16(0x54, static_cast<u16>(below(17)));
    return s;
}

void check_text_scenes(std::uint32_t first_seed, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t seed = first_seed + static_cast<std::uint32_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const Scene s = text_scene(rng, i);
        gba::GbaPpu ppu;
        ppu_reference::ReferencePpu ref;
        if (i % 2 == 1) {
            const u32 left = rng() % 169, right = rng() % 169;
            ppu.set_view_margins(left, right, 0, 0);
            ref.set_view_margins(left, right, 0, 0);
        }
        std::vector<u8> got(ppu.view_bytes(), 0xCD), want(ref.view_bytes(), 0x5A);
        ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ASSERT_EQ(got.size(), want.size());
        ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
    }
}

TEST(PpuTextPaths, MatchReference) {
    check_text_scenes(7000, 160);
}

TEST(PpuTextPaths, MatchReferenceOnBaselineVectors) {
    gba::ppu_force_baseline_vectors(true);
    check_text_scenes(7500, 40);
    gba::ppu_force_baseline_vectors(false);
}

}  // namespace
