// Affine and bitmap backgrounds against the reference renderer, at every
// vector level the host has, natively and widened (the widest view fills the
// line buffers to their end):
// - rows that are neither rotated nor scaled (the usual case in games, drawn
//   by a path of their own) mixed with rotated rows: every map size, wrap and
//   clip at both edges, windows, every bitmap mode and page;
// - rotated and scaled layers at the edges of their arithmetic, where the
//   position arithmetic of a row wraps round or leaves every map far behind;
// - the wider levels look map cells up in a window of map bytes where a
//   group of columns allows it and gather them where it does not, and gather
//   texels four bytes at a time: walks that cover both kinds of group, walks
//   far outside the map, the map's edge with and without wrapping, and the
//   last tiles and map bytes that video RAM holds;
// - bitmap rows (the direct-colour ones build a colour table of their own)
//   with everything they can show, and modes 3 to 5 rotated, scaled and
//   clipped at every edge of the bitmap.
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

class PpuAffineLayers : public PpuAtVectorLevel {};

// Every byte random, a quarter of them zero (transparent texels, tile 0).
void fill_noise(Rng& r, Scene& s) {
    for (auto& b : s.vram) b = r.below(4) == 0 ? 0 : r.byte();
    for (auto& b : s.pal) b = r.byte();
}

// ---- Unscaled rows among rotated ones -----------------------------------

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

TEST_P(PpuAffineLayers, UnscaledAndRotatedRowsMatchTheReference) {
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

// ---- Walks at the edges of the arithmetic -------------------------------

struct ExtremeWalk {
    const char* name;
    u16 pa, pb, pc, pd;
    u32 x, y;  // 28-bit reference point
};

// Steps and reference points at the ends of their ranges, where the
// position arithmetic of a row wraps round or leaves every map far behind.
const ExtremeWalk kExtremeWalks[] = {
    {"largest steps", 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x07FFFFFF, 0x07FFFFFF},
    {"most negative steps", 0x8000, 0x8000, 0x8000, 0x8000, 0x08000000, 0x08000000},
    {"mixed extremes", 0x7FFF, 0x8000, 0x8001, 0x7FFF, 0x08000001, 0x07FFFF00},
    {"slow backward walk", 0xFFFF, 0x0001, 0x0003, 0xFFFD, 0x00000080, 0x0FFFFF80},
    {"columns only", 0x0000, 0x0100, 0x0000, 0x0100, 0x0FFF0000, 0x00010000},
    {"steep rotation", 0x0021, 0xFF00, 0x00FF, 0x0021, 0x0FFF8000, 0x00004000},
    {"half scale rotated", 0x0080, 0xFF90, 0x0070, 0x0080, 0x00003380, 0x0FFFF7C0},
};

TEST_P(PpuAffineLayers, ExtremeWalksOfEveryMapSizeMatchTheReference) {
    for (const ExtremeWalk& w : kExtremeWalks) {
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

// ---- Map windows and gathered cells --------------------------------------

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
TEST_P(PpuAffineLayers, AffineLayersMatchTheReference) {
    ASSERT_EQ(gba::ppu_vector_level(), GetParam());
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
}

// 256-colour tiles 240..255 of the last character block fill a map in the
// last screen block: every texel comes from the last kilobyte below the
// sprite tiles, and the bytes after it (sprite tiles, here noise) must not
// show.
TEST_P(PpuAffineLayers, LastTilesOfTheLastCharacterBlock) {
    ASSERT_EQ(gba::ppu_vector_level(), GetParam());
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
}

// ---- Bitmap modes ---------------------------------------------------------

// Modes 3, 4 and 5 on both pages (mode 3 has one), rotated, scaled and
// clipped at every edge of the bitmap, with the plain walk for comparison.
TEST_P(PpuAffineLayers, BitmapModesMatchTheReference) {
    ASSERT_EQ(gba::ppu_vector_level(), GetParam());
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
}

WsMarginPixel g_margin_pixels[64];

const WsMarginPixel* margin_pixels(std::int32_t row, std::int32_t* start, std::int32_t* count) {
    *start = -40 + row % 7;
    *count = 64;
    return g_margin_pixels;
}

// Rows of the direct-colour modes take only part of the palette into their
// colour table; everything they can show must still come out right: the
// backdrop, sprites, margin sprite pixels, effects and windows, on rotated
// and plain rows, on both pages of modes 4 and 5, with BG2 or sprites off.
TEST_P(PpuAffineLayers, BitmapRowsMatchTheReference) {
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

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuAffineLayers, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
