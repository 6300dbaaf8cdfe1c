// Text backgrounds against the reference renderer, at every vector level the
// host has (the widest level draws a whole group of eight tiles per step):
// - random scenes made for the tile-group walk: every layer on, tile data
//   from solid to nearly empty (so that nearer layers cover whole stretches
//   of columns, or almost), random depths, sizes, flips, banks, character
//   bases and scrolls, windows, and widened rows of every width, so that rows
//   end on every tile of a group;
// - whole frames while the horizontal scroll sweeps across whole screen
//   blocks: groups then start at every column of a block and run on into the
//   next screen block (or wrap to the first), with 256-colour tiles lying
//   both inside and past the end of video RAM;
// - windows that hide layers over stretches of columns: hidden tiles are not
//   drawn at all, for the front layers and for the back ones, so every way a
//   hidden stretch can start, end or be broken by a shown column within a
//   group must come out as the reference draws it;
// - single rows of every screen size, scroll, depth, flip and bank, rows past
//   the end of video RAM, windows and nearer layers hiding stretches,
//   natively and in widened rows up to the widest, whose last group ends at
//   the end of the line buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gba/ppu/scanline.h"
#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

class PpuTextLayers : public PpuAtVectorLevel {};

// ---- Random scenes for the tile-group walk ------------------------------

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

TEST_P(PpuTextLayers, RandomScenesMatchReference) {
    check_text_scenes(7000, 160);
    check_text_scenes(7500, 40);
}

// ---- Scroll sweeps across screen blocks ---------------------------------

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

void check_sweep(u32 left, u32 right) {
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
}

TEST_P(PpuTextLayers, ScrollSweepMatchesReference) {
    check_sweep(0, 0);
    check_sweep(77, 120);
}

// ---- Stretches hidden by windows ----------------------------------------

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

void check_windowed(u32 left, u32 right) {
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
}

TEST_P(PpuTextLayers, WindowHiddenStretchesMatchReference) {
    check_windowed(0, 0);
    check_windowed(53, 90);
}

// ---- Single rows ---------------------------------------------------------

// Margins of the views drawn: native, and widened to an odd and an even
// width (rows then end on different tiles of a group) and to the widest
// row, whose last group ends at the end of the line buffers.
struct Margins {
    u32 left, right;
};
constexpr Margins kRowViews[] = {{0, 0}, {53, 90}, {120, 120}, {169, 167}};

// Draws one row of the scene with both renderers and compares it pixel for
// pixel.
::testing::AssertionResult row_matches(const Scene& s, int row, Margins m) {
    const u32 width = 240 + m.left + m.right;
    std::vector<u8> got(std::size_t{width} * 3 * static_cast<u32>(row + 1), 0xCD),
        want(got.size(), 0x5A);
    if (m.left == 0 && m.right == 0) {
        gba::render_scanline_internal(got.data(), static_cast<u32>(row), s.dispcnt, s.io.data(),
                                      s.vram.data(), s.oam.data(), s.pal.data());
        ppu_reference::render_scanline_internal(want.data(), static_cast<u32>(row), s.dispcnt,
                                                s.io.data(), s.vram.data(), s.oam.data(),
                                                s.pal.data());
    } else {
        gba::render_scanline_wide(got.data(), row, s.dispcnt, s.io.data(), s.vram.data(),
                                  s.oam.data(), s.pal.data(), width, m.left, 0);
        ppu_reference::render_scanline_wide(want.data(), row, s.dispcnt, s.io.data(), s.vram.data(),
                                            s.oam.data(), s.pal.data(), width, m.left, 0);
    }
    const std::size_t start = std::size_t{width} * 3 * static_cast<u32>(row);
    for (u32 x = 0; x < width; ++x) {
        const u8* a = got.data() + start + 3 * x;
        const u8* b = want.data() + start + 3 * x;
        if (std::memcmp(a, b, 3) != 0) {
            return ::testing::AssertionFailure()
                   << "column " << x << " of row " << row << " in a " << width
                   << "-wide view: " << to_string({a[0], a[1], a[2]}) << " instead of "
                   << to_string({b[0], b[1], b[2]});
        }
    }
    return ::testing::AssertionSuccess();
}

// Tile data with about `transparent` percent of texels zero in both depths
// (a zero byte is two zero nibbles), noise map entries (any tile, flip and
// bank) and a noise palette.
void fill_noise(Scene& s, Rng& rng, u32 transparent) {
    for (u32 a = 0; a < 0x10000; ++a) s.vram[a] = rng.chance(transparent) ? 0 : rng.byte();
    for (auto& b : s.pal) b = rng.byte();
}

// One layer in front of three others: its screen size, depth and character
// base (base 3 in 256 colours puts the last tiles' rows past video RAM).
struct LayerCase {
    u16 size;
    bool c256;
    u16 char_base;
};

TEST_P(PpuTextLayers, ScrollSweepsAcrossScreenBlockJoins) {
    const LayerCase cases[] = {{0, false, 0}, {1, false, 1}, {2, false, 2}, {3, false, 3},
                               {0, true, 3},  {1, true, 0},  {2, true, 3},  {3, true, 2}};
    Rng rng(8080);
    for (const LayerCase& lc : cases) {
        Scene s;
        fill_noise(s, rng, 30);
        s.dispcnt = 0x0F00;
        // The case's layer at the front, over an opaque-ish layer, behind
        // which two more have stretches to skip.
        const u16 front =
            static_cast<u16>(lc.size << 14 | (lc.c256 ? 0x80 : 0) | lc.char_base << 2 | 28 << 8);
        s.reg16(0x08, front);
        s.reg16(0x0A, static_cast<u16>((lc.size ^ 1) << 14 | 1 | 1 << 2 | 24 << 8));
        s.reg16(0x0C, static_cast<u16>((lc.size ^ 2) << 14 | 2 | (lc.c256 ? 0 : 0x80) | 16 << 8));
        s.reg16(0x0E, static_cast<u16>((lc.size ^ 3) << 14 | 3 | lc.char_base << 2 | 20 << 8));
        // The second layer's tiles mostly opaque.
        for (u32 a = 0x4000; a < 0x8000; ++a) {
            if (!rng.chance(5)) s.vram[a] |= 0x11;
        }
        SCOPED_TRACE("size " + std::to_string(lc.size) + (lc.c256 ? ", 256" : ", 16") +
                     " colours, characters at block " + std::to_string(lc.char_base));
        for (const Margins m : kRowViews) {
            // 13 is odd: 512 rows take the horizontal scroll through every
            // value; the vertical one crosses the 256 line of tall maps.
            for (int i = 0; i < 512; ++i) {
                const int row = i % 160;
                for (int n = 0; n < 4; ++n) {
                    s.reg16(0x10 + 4 * n, static_cast<u16>(13 * i + 64 * n));
                    s.reg16(0x12 + 4 * n, static_cast<u16>(7 * i + 3 * n + 200));
                }
                ASSERT_TRUE(row_matches(s, row, m)) << "sweep step " << i;
            }
        }
    }
}

TEST_P(PpuTextLayers, WindowsAndNearerLayersHideStretches) {
    Rng rng(8081);
    for (int scene = 0; scene < 4; ++scene) {
        Scene s;
        fill_noise(s, rng, 20 + 20 * static_cast<u32>(scene));
        for (const Margins m : kRowViews) {
            for (int i = 0; i < 160; ++i) {
                // Any priorities, sizes, depths and bases; the mosaic bit and
                // register set now and then (neither renderer applies them).
                // Mostly mode 0 (front-to-back, skipping covered tiles), now
                // and then mode 1 (layers 0 and 1 drawn on their own).
                s.dispcnt = static_cast<u16>(0x6F00 | (rng.chance(10) ? 1 : 0));
                for (int n = 0; n < 4; ++n) {
                    s.reg16(0x08 + 2 * n, static_cast<u16>(rng.next() & 0xFFCF));
                    s.reg16(0x10 + 4 * n, static_cast<u16>(rng.next()));
                    s.reg16(0x12 + 4 * n, static_cast<u16>(rng.next()));
                }
                s.reg16(0x4C, static_cast<u16>(rng.next()));
                // Window edges anywhere, sometimes a narrow window; controls
                // hiding each layer inside a window, outside both or all over.
                const auto edges = [&rng] {
                    const u32 a = rng.below(241);
                    const u32 b = rng.chance(25) ? a + rng.below(9) : rng.below(241);
                    return static_cast<u16>((std::min(a, b) << 8) |
                                            std::min<u32>(std::max(a, b), 240));
                };
                s.reg16(0x40, edges());
                s.reg16(0x42, edges());
                s.reg16(0x44, 0x00A0);
                s.reg16(0x46, 0x00A0);
                s.reg16(0x48, static_cast<u16>(rng.next() & 0x3F3F));
                s.reg16(0x4A, static_cast<u16>(rng.chance(15) ? 0 : rng.next() & 0x003F));
                s.reg16(0x50, static_cast<u16>(rng.next()));
                s.reg16(0x52, static_cast<u16>(rng.below(17) << 8 | rng.below(17)));
                ASSERT_TRUE(row_matches(s, i, m)) << "scene " << scene;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuTextLayers, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
