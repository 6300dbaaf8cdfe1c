// Window controls of a row against the reference renderer, at every vector
// level the host has: controls built in one pass for every combination of
// OBJ window, WIN1 and WIN0 on a row, window edges at and beyond the
// screen's, empty and reversed spans, and widened views whose margins are
// narrower than one vector store or take their control from uniform native
// columns (the tile map hook's black margins).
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

class PpuWindowControls : public PpuAtVectorLevel {};

// A window edge pair (high byte the first column or line, low byte one past
// the last), mostly inside the screen, sometimes empty, narrower than one
// vector store, reversed, at the screen's edges or past them.
u16 window_edges(Rng& r, u32 extent) {
    u32 a = r.below(extent + 1), b = r.below(extent + 1);
    switch (r.below(9)) {
        case 8:
            a = r.below(extent - 8);
            b = a + 1 + r.below(17);
            break;
        case 0:
            return static_cast<u16>(r.next());
        case 1:
            b = a;  // empty
            break;
        case 2:
            return static_cast<u16>((std::max(a, b) << 8) | std::min(a, b));  // reversed
        case 3:
            a = 0;
            b = extent;
            break;
        case 4:
            b = extent + 1 + r.below(255 - extent);  // past the screen
            break;
        default:
            if (a > b) std::swap(a, b);
            break;
    }
    return static_cast<u16>((a << 8) | b);
}

// Tiled or bitmap layers of noise, sprites of noise (a share of them OBJ
// window sprites), blending, and windows in every combination.
Scene window_scene(Rng& r, int i) {
    Scene s;
    for (auto& b : s.vram) b = r.chance(30) ? 0 : static_cast<u8>(r.next());
    for (auto& b : s.pal) b = static_cast<u8>(r.next());
    for (int n = 0; n < 128; ++n) {
        if (r.chance(40)) continue;  // stays hidden
        const u16 a0 = static_cast<u16>(r.below(160) | (r.chance(25) ? 0x0800 : 0) |
                                        (r.chance(15) ? 0x0400 : 0) | (r.below(3) << 14) |
                                        (r.chance(20) ? 0x0300 : 0));
        s.sprite(n, a0, static_cast<u16>(r.below(512) | (r.below(4) << 14) | (r.below(32) << 9)),
                 static_cast<u16>(r.next()));
    }
    for (int g = 0; g < 32; ++g) s.affine_group(g, 200, 40, -40, 200);
    static constexpr u16 kModes[] = {0, 0, 1, 2, 3, 4};
    // Every combination of the three windows, in turn.
    s.dispcnt =
        static_cast<u16>(kModes[r.below(6)] | 0x1F00 | (r.chance(50) ? 0x40 : 0) | ((i % 8) << 13));
    for (int n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * static_cast<u32>(n), static_cast<u16>(r.next() & 0xFFCF));
        s.reg16(0x10 + 4 * static_cast<u32>(n), static_cast<u16>(r.below(512)));
        s.reg16(0x12 + 4 * static_cast<u32>(n), static_cast<u16>(r.below(512)));
    }
    for (u32 base : {0x20u, 0x30u}) {
        s.reg16(base, 256);
        s.reg16(base + 6, 256);
    }
    s.reg16(0x40, window_edges(r, 240));
    s.reg16(0x42, window_edges(r, 240));
    s.reg16(0x44, window_edges(r, 160));
    s.reg16(0x46, window_edges(r, 160));
    s.reg16(0x48, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4A, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x50, static_cast<u16>(r.next() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>((r.below(17) << 8) | r.below(17)));
    s.reg16(0x54, static_cast<u16>(r.below(17)));
    return s;
}

void check_window_scenes(u32 first_seed, int count, bool wide) {
    for (int i = 0; i < count; ++i) {
        const u32 seed = first_seed + static_cast<u32>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(seed);
        const Scene s = window_scene(r, i);
        gba::GbaPpu ppu;
        ppu_reference::ReferencePpu ref;
        if (wide) {
            // Margins narrower than one vector store and wider than several.
            static constexpr u32 kMargins[] = {0, 1, 7, 8, 9, 15, 16, 17, 120, 168};
            const u32 left = kMargins[r.below(10)], right = kMargins[r.below(10)];
            const u32 top = r.chance(30) ? r.below(12) : 0;
            ppu.set_view_margins(left, right, top, top);
            ref.set_view_margins(left, right, top, top);
        }
        std::vector<u8> got(ppu.view_bytes(), 0xCD), want(ref.view_bytes(), 0x5A);
        ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ASSERT_EQ(got.size(), want.size());
        ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
    }
}

int solid_tilemap_hook(std::uint32_t, std::int32_t, std::int32_t, std::uint16_t*) {
    return 0;
}

TEST_P(PpuWindowControls, WindowCombinationsNative) {
    check_window_scenes(61000, 160, false);
}

TEST_P(PpuWindowControls, WindowCombinationsWidened) {
    check_window_scenes(62000, 120, true);
}

// With the tile map hook the margins take the native columns' control when
// it is the same across the row, and are black otherwise.
TEST_P(PpuWindowControls, MarginsFollowUniformNativeControl) {
    g_ws_tilemap_provider = solid_tilemap_hook;
    check_window_scenes(63000, 80, true);
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuWindowControls, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
