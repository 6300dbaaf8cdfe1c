// Affine and bitmap backgrounds at every vector level the host has, against
// the reference renderer, natively and widened (the widest view fills the
// line buffers to their end). The wider levels look map cells up in a window
// of map bytes where a group of columns allows it and gather them where it
// does not, and gather texels four bytes at a time: the walks below cover
// both kinds of group, walks far outside the map, the map's edge with and
// without wrapping, and the last tiles and map bytes that video RAM holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

// Runs check() once per vector level the host has, with the level capped.
class PpuAffinePathsByLevel : public PpuGlobalsGuard {
  protected:
    void TearDown() override {
        gba::ppu_cap_vector_level(gba::PpuVectorLevel::kAvx512);
        PpuGlobalsGuard::TearDown();
    }

    template <typename Check>
    void at_every_level(const Check& check) {
        const int host = static_cast<int>(gba::ppu_host_vector_level());
        for (int level = 0; level <= host; ++level) {
            const auto l = static_cast<gba::PpuVectorLevel>(level);
            SCOPED_TRACE(vector_level_name(l));
            gba::ppu_cap_vector_level(l);
            ASSERT_EQ(gba::ppu_vector_level(), l);
            check();
        }
    }
};

// Every byte random, a quarter of them zero (transparent texels, tile 0).
void fill_noise(Rng& r, Scene& s) {
    for (auto& b : s.vram) b = r.below(4) == 0 ? 0 : r.byte();
    for (auto& b : s.pal) b = r.byte();
}

struct Walk {
    const char* name;
    std::int16_t pa, pb, pc, pd;
    std::int32_t x, y;  // reference point, 20.8 fixed point
};

// Scaled up, rotated either way, stepping up to a map cell row per column
// (the most a window of cells still holds), scaled down (groups that need
// the gathered map cells, some spanning more than a window's columns),
// walking backwards, standing still, and starting far outside every map.
const Walk kWalks[] = {
    {"scaled up", 0x00C0, 0x0000, 0x0000, 0x00C0, 0x1000, 0x0800},
    {"rotated 30 degrees", 222, -128, 128, 222, 0x3400, -0x1200},
    {"rotated 135 degrees", -181, -181, 181, -181, 0x12000, 0x8000},
    {"one map row per column", 0x0010, -0x0100, 0x0100, 0x0010, -0x0800, 0x0100},
    {"scaled down rotated", 0x01C0, -0x0100, 0x0180, 0x01C0, 0x0000, -0x4000},
    {"scaled down ninefold", 0x0900, 0x0000, 0x0040, 0x0900, 0x0500, 0x0000},
    {"backwards", -0x0100, 0x0000, -0x0040, 0x0100, 0x10000, 0x20000},
    {"columns only", 0x0000, 0x0100, 0x0000, 0x0100, 0x0A00, 0x0300},
    {"far outside", 0x7FFF, 0x0013, -0x7FFF, 0x0100, -0x07000000, 0x06000000},
    // Rows far above the map that creep down a texel row per 256 columns: the
    // map is reached hundreds of thousands of columns to the right.
    {"far above, creeping down", 9984, 0x0000, 0x0001, 0x0100, 0x1000, -838385},
};

void set_walk(Scene& s, int n, const Walk& w) {
    const u32 base = 0x20 + 0x10 * static_cast<u32>(n - 2);
    s.reg16(base, static_cast<u16>(w.pa));
    s.reg16(base + 2, static_cast<u16>(w.pb));
    s.reg16(base + 4, static_cast<u16>(w.pc));
    s.reg16(base + 6, static_cast<u16>(w.pd));
    s.reg32(base + 8, static_cast<u32>(w.x) & 0x0FFFFFFFu);
    s.reg32(base + 12, static_cast<u32>(w.y) & 0x0FFFFFFFu);
}

// Both layers of mode 2 at every map size, one wrapping where the other is
// clipped; BG2's map sits in the last screen block and its tiles in the last
// character block, so that reads run up to the ends of both. Some scenes
// ask for mosaic, which neither renderer applies to these layers.
TEST_F(PpuAffinePathsByLevel, AffineLayersMatchTheReference) {
    at_every_level([] {
        u32 seed = 0;
        for (const Walk& w : kWalks) {
            for (u32 size = 0; size < 4; ++size) {
                for (const bool wrap : {false, true}) {
                    SCOPED_TRACE(std::string(w.name) + ", BG2 size " + std::to_string(size) +
                                 (wrap ? ", BG2 wrapping" : ", BG2 clipped"));
                    Rng r(++seed);
                    Scene s;
                    fill_noise(r, s);
                    s.dispcnt = 0x0C02;
                    const u16 mosaic = seed % 3 == 0 ? 0x0040 : 0;
                    s.reg16(0x08 + 4, static_cast<u16>(1 | (3 << 2) | mosaic | (31 << 8) |
                                                       (wrap ? 0x2000 : 0) | (size << 14)));
                    s.reg16(0x08 + 6, static_cast<u16>(0 | (2 << 2) | mosaic | (20 << 8) |
                                                       (wrap ? 0 : 0x2000) | ((3 - size) << 14)));
                    s.reg16(0x4C, 0x3333);
                    set_walk(s, 2, w);
                    // BG3 takes the same walk turned a quarter and moved.
                    set_walk(s, 3,
                             {w.name, static_cast<std::int16_t>(-w.pc), w.pd, w.pa,
                              static_cast<std::int16_t>(-w.pb), w.y + 0x2100, w.x - 0x0700});
                    EXPECT_TRUE(same_as_reference(s, 0, 0)) << "native";
                    EXPECT_TRUE(same_as_reference(s, 61, 61)) << "widened";
                    EXPECT_TRUE(same_as_reference(s, 168, 168)) << "widest";
                }
            }
        }
    });
}

// 256-colour tiles 240..255 of the last character block fill a map in the
// last screen block: every texel comes from the last kilobyte below the
// sprite tiles, and the bytes after it (sprite tiles, here noise) must not
// show.
TEST_F(PpuAffinePathsByLevel, LastTilesOfTheLastCharacterBlock) {
    at_every_level([] {
        for (u32 size = 0; size < 4; ++size) {
            SCOPED_TRACE("size " + std::to_string(size));
            Rng r(100 + size);
            Scene s;
            fill_noise(r, s);
            const u32 map = 31 * 0x800;
            const u32 cells = (16u << size) * (16u << size);
            for (u32 i = 0; i < cells; ++i) s.vram[map + i] = static_cast<u8>(240 + r.below(16));
            s.dispcnt = 0x0402;
            s.reg16(0x0C, static_cast<u16>((3 << 2) | (31 << 8) | 0x2000 | (size << 14)));
            set_walk(s, 2, {"", 200, -90, 90, 200, 0x3000, -0x2000});
            EXPECT_TRUE(same_as_reference(s, 0, 0)) << "native";
            EXPECT_TRUE(same_as_reference(s, 168, 168)) << "widest";
        }
    });
}

// Modes 3, 4 and 5 on both pages (mode 3 has one), rotated, scaled and
// clipped at every edge of the bitmap, with the plain walk for comparison.
TEST_F(PpuAffinePathsByLevel, BitmapModesMatchTheReference) {
    const Walk walks[] = {
        {"plain", 0x0100, 0x0000, 0x0000, 0x0100, 0x0000, 0x0000},
        {"rotated", 222, -128, 128, 222, -0x1800, 0x0400},
        {"rotated backwards", -200, -90, 90, -200, 0xF000, 0x3000},
        {"scaled up, clipped left and above", 0x00B0, 0x0000, 0x0000, 0x00B0, -0x2000, -0x1000},
        {"scaled down, clipped right and below", 0x0190, 0x0030, 0x0020, 0x0190, 0x0800, 0x0400},
        {"far outside", 0x7FFF, 0x0001, 0x0001, 0x7FFF, 0x07000000, -0x07000000},
        // One column inside, the next ones ever farther away: no read may
        // follow them.
        {"leaving in one step", 0x7FFF, 0x0000, 0x7FFF, 0x0100, 0x0100, 0x0100},
        {"leaving in one step backwards", -0x7FFF, 0x0000, -0x7FFF, 0x0100, 0x9F00, 0x9F00},
    };
    at_every_level([&walks] {
        u32 seed = 500;
        for (u16 mode = 3; mode <= 5; ++mode) {
            for (const u16 page : {u16{0}, u16{0x10}}) {
                for (const Walk& w : walks) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + (page ? ", page 1, " : ", ") +
                                 w.name);
                    Rng r(++seed);
                    Scene s;
                    fill_noise(r, s);
                    s.dispcnt = static_cast<u16>(mode | page | 0x0400);
                    set_walk(s, 2, w);
                    EXPECT_TRUE(same_as_reference(s, 0, 0)) << "native";
                    EXPECT_TRUE(same_as_reference(s, 61, 61)) << "widened";
                    EXPECT_TRUE(same_as_reference(s, 168, 168)) << "widest";
                }
            }
        }
    });
}

}  // namespace
