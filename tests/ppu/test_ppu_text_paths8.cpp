// Text backgrounds against the reference renderer a row at a time, at every
// vector level the host has: the widest level draws a whole group of eight
// tiles per step, so every screen size, every scroll (groups starting at
// every column of a screen block and running on into the next one or
// wrapping), both tile depths, flips, banks, rows past the end of video RAM,
// windows hiding stretches of columns and nearer layers covering them must
// come out as the reference draws them, natively and in widened rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gba/ppu/scanline.h"
#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

using gba::PpuVectorLevel;

// Margins of the views drawn: native, and widened to an odd and an even
// width (rows then end on different tiles of a group) and to the widest
// row, whose last group ends at the end of the line buffers.
struct Margins {
    u32 left, right;
};
constexpr Margins kViews[] = {{0, 0}, {53, 90}, {120, 120}, {169, 167}};

class PpuTextPaths8 : public ::testing::TestWithParam<PpuVectorLevel> {
  protected:
    void SetUp() override {
        if (gba::ppu_host_vector_level() < GetParam()) GTEST_SKIP() << "the host lacks this level";
        gba::ppu_cap_vector_level(GetParam());
    }
    void TearDown() override { gba::ppu_cap_vector_level(PpuVectorLevel::kAvx512); }
};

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

TEST_P(PpuTextPaths8, ScrollSweepsAcrossScreenBlockJoins) {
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
        for (const Margins m : kViews) {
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

TEST_P(PpuTextPaths8, WindowsAndNearerLayersHideStretches) {
    Rng rng(8081);
    for (int scene = 0; scene < 4; ++scene) {
        Scene s;
        fill_noise(s, rng, 20 + 20 * static_cast<u32>(scene));
        for (const Margins m : kViews) {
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

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuTextPaths8, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
