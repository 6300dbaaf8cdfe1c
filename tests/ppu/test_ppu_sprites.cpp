// Sprites: drawn pictures checked pixel by pixel (placement and clipping,
// tile layout, priorities, affine sprites, the OBJ window), and sprite
// painting against the reference renderer at every vector level the host has
// (each paints sprite rows its own way):
// - regular sprites on the edges the sprite walk treats specially: tile rows
//   that run past the end of video RAM (flipped and not, in 1D and 2D
//   mapping, 16 and 256 colours), sprites cut by either edge of the row or of
//   a widened view, and with the native-column clip of widened views;
// - crowded lines where the sprite pass takes its shortcuts: regular sprites
//   of every decoding kind crowded together with affine ones and with
//   sprites whose tiles run past video RAM, all priorities over backgrounds
//   of mixed priorities and windows that hide sprites in some columns;
// - every size and shape in both colour depths and all four flips, regular
//   and affine (double size too) sprites across the screen's edges and the
//   widened view's, the mosaic bit, semi-transparent and OBJ-window sprites,
//   and lines crowded with all 128 sprites;
// natively and widened (with the native-column clip and with margin sprite
// pixels too). And the decoded sprite lists following the tile mapping when
// OAM itself stays the same.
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

constexpr u16 kBackdrop = 0x294A;
constexpr u16 kSpriteColour = 0x03FF;

// Every sprite tile solid with nibble 1 (sprite palette bank 0, entry 1).
Scene solid_sprite_scene() {
    Scene s;
    s.bg_color(0, kBackdrop);
    s.obj_color(1, kSpriteColour);
    std::fill(s.vram.begin() + 0x10000, s.vram.end(), 0x11);
    s.dispcnt = 0x1000;
    return s;
}

struct Rect {
    int x0, y0, x1, y1;  // inclusive-exclusive
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

TEST(PpuSprites, PlacementAndClippingAtTheScreenEdges) {
    struct {
        const char* name;
        u16 a0, a1;
        Rect visible;
    } cases[] = {
        {"16 x 16 at (100, 50)", 50, 100 | 0x4000, {100, 50, 116, 66}},
        {"x = -8 shows the right half", 20, 0x1F8 | 0x4000, {0, 20, 8, 36}},
        {"y = 200 (-56) with height 64 covers lines 0..7", 200, 10 | 0xC000, {10, 0, 74, 8}},
        {"right edge clips", 150, 232 | 0x4000, {232, 150, 240, 160}},
        {"wide 32 x 8", 0x4000 | 5, 3 | 0x4000, {3, 5, 35, 13}},
        {"tall 8 x 32", 0x8000 | 5, 3 | 0x4000, {3, 5, 11, 37}},
        {"disabled", 0x0200 | 5, 3, {0, 0, 0, 0}},
        {"shape 3 is not drawn", 0xC000 | 5, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = solid_sprite_scene();
        s.sprite(7, c.a0, c.a1, 0);
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            return rgb15(c.visible.contains(x, y) ? kSpriteColour : kBackdrop);
        }));
    }
}

// Sprite tile t, texel (px, py): a nibble that identifies all three.
u8 texel_nibble(u32 t, int px, int py) {
    return static_cast<u8>((t * 5 + px + 3 * py) % 15 + 1);
}

TEST(PpuSprites, TileLayoutFollowsMappingDepthAndFlips) {
    struct {
        const char* name;
        bool one_d, c256, hflip, vflip;
    } cases[] = {
        {"2D, 16 colours", false, false, false, false},
        {"1D, 16 colours, both flips", true, false, true, true},
        {"2D, 256 colours, horizontal flip", false, true, true, false},
        {"1D, 256 colours, vertical flip", true, true, false, true},
    };
    const int w = 32, h = 16, sx = 40, sy = 30;
    const u32 base_tile = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.bg_color(0, kBackdrop);
        for (u32 i = 1; i < 256; ++i) s.obj_color(i, static_cast<u16>(i * 0x0C63u & 0x7FFF));
        // Each 32-byte tile unit u carries its own pattern; a 256-colour tile
        // spans two units and reads its bytes as whole indices.
        for (u32 u = 0; u < 1024; ++u) {
            for (int py = 0; py < 8; ++py) {
                for (int px = 0; px < 8; ++px) {
                    if (c.c256) {
                        if (py >= 4) continue;
                        // Bytes of unit u hold rows 0..3 (or 4..7 of the tile starting one unit
                        // earlier).
                        s.vram[0x10000 + u * 32 + py * 8 + px] =
                            static_cast<u8>((u * 7 + px + py * 8) % 255 + 1);
                    } else {
                        s.tile4_pixel(0x10000 + u * 32, px, py, texel_nibble(u, px, py));
                    }
                }
            }
        }
        s.dispcnt = static_cast<u16>(0x1000 | (c.one_d ? 0x40 : 0));
        s.sprite(3, static_cast<u16>(sy | 0x4000 | (c.c256 ? 0x2000 : 0)),
                 static_cast<u16>(sx | 0x8000 | (c.hflip ? 0x1000 : 0) | (c.vflip ? 0x2000 : 0)),
                 static_cast<u16>(base_tile | (2 << 12)));
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            if (x < sx || x >= sx + w || y < sy || y >= sy + h) return rgb15(kBackdrop);
            int tx = x - sx, ty = y - sy;
            if (c.hflip) tx = w - 1 - tx;
            if (c.vflip) ty = h - 1 - ty;
            const u32 step = c.c256 ? 2 : 1;
            const u32 tile = c.one_d ? base_tile + (ty / 8 * (w / 8) + tx / 8) * step
                                     : base_tile + ty / 8 * 32 + tx / 8 * step;
            u32 index;
            if (c.c256) {
                const int row = ty % 8;
                const u32 unit = tile + row / 4;
                index = (unit * 7 + tx % 8 + (row % 4) * 8) % 255 + 1;
            } else {
                index = 2 * 16 + texel_nibble(tile, tx % 8, ty % 8);
            }
            return rgb15(static_cast<u16>(index * 0x0C63u & 0x7FFF));
        }));
    }
}

TEST(PpuSprites, PriorityAgainstSpritesAndBackgrounds) {
    Scene s = solid_sprite_scene();
    s.obj_color(17, 0x7C00);
    s.bg_color(1, 0x001F);
    // BG0: full-screen solid, priority 0, only on the lower half of the screen.
    s.reg16(0x08, 8 << 8);
    s.tile4_solid(32, 1);
    for (int i = 16 * 32; i < 1024; ++i) s.vram16(0x4000 + i * 2, 1);
    s.dispcnt |= 0x0100;
    // Sprites 4 and 9 at priority 1 overlap; 9 is bank 1 (blue), 4 bank 0.
    s.sprite(9, 20, 20 | 0x4000, (1 << 10) | (1 << 12));
    s.sprite(4, 28, 28 | 0x4000, 1 << 10);
    // A priority-0 sprite over the priority-0 background, and a priority-1
    // one under it.
    s.sprite(20, 130, 100, 0);
    s.sprite(21, 130, 150, 1 << 10);
    const Rect blue{20, 20, 36, 36}, yellow{28, 28, 44, 44};
    EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
        if (yellow.contains(x, y)) return rgb15(kSpriteColour);
        if (blue.contains(x, y)) return rgb15(0x7C00);
        if (Rect{100, 130, 108, 138}.contains(x, y)) return rgb15(kSpriteColour);
        if (y >= 128) return rgb15(0x001F);
        return rgb15(kBackdrop);
    }));
}

TEST(PpuSprites, BitmapModesHideTheLowerSpriteTiles) {
    Scene s = solid_sprite_scene();
    s.dispcnt = 0x1004;  // mode 4, no background
    s.sprite(0, 10, 10, 100);
    s.sprite(1, 10, 30, 600);
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        return rgb15(Rect{30, 10, 38, 18}.contains(x, y) ? kSpriteColour : kBackdrop);
    }));
}

TEST(PpuSprites, DoubleSizeIdentityAffineSpriteSitsInTheMiddleOfItsBox) {
    Scene s = solid_sprite_scene();
    for (u32 u = 0; u < 16; ++u) s.tile4_solid(0x10000 + u * 32, static_cast<u8>(1 + u % 15));
    for (u32 i = 1; i < 16; ++i) s.obj_color(i, static_cast<u16>(i * 0x0842u));
    s.dispcnt |= 0x40;  // 1D
    s.affine_group(2, 256, 0, 0, 256);
    s.sprite(0, 40 | 0x0300, 50 | 0x8000 | (2 << 9), 0);  // 32 x 32, double size, group 2
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        if (!Rect{66, 56, 98, 88}.contains(x, y)) return rgb15(kBackdrop);
        const u32 unit = static_cast<u32>((y - 56) / 8 * 4 + (x - 66) / 8);
        return rgb15(static_cast<u16>((1 + unit % 15) * 0x0842u));
    }));
}

TEST(PpuSprites, AffineSpriteMagnifiesAroundItsCentre) {
    Scene s = solid_sprite_scene();
    for (u32 u = 0; u < 4; ++u) s.tile4_solid(0x10000 + u * 32, static_cast<u8>(2 + u));
    for (u32 i = 2; i < 6; ++i) s.obj_color(i, static_cast<u16>(i * 0x1111u & 0x7FFF));
    s.dispcnt |= 0x40;
    s.affine_group(0, 128, 0, 0, 128);         // two screen pixels per texel
    s.sprite(0, 20 | 0x0300, 30 | 0x4000, 0);  // 16 x 16, double size box 32 x 32
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        if (!Rect{30, 20, 62, 52}.contains(x, y)) return rgb15(kBackdrop);
        const int tx = (x - 30) / 2, ty = (y - 20) / 2;
        const u32 unit = static_cast<u32>(ty / 8 * 2 + tx / 8);
        return rgb15(static_cast<u16>((2 + unit) * 0x1111u & 0x7FFF));
    }));
}

TEST(PpuSprites, ObjWindowSpritesOnlyShapeTheWindow) {
    Scene s = solid_sprite_scene();
    s.bg_color(1, 0x001F);
    s.solid_text_bg(0, 0, 1);
    s.sprite(5, 60 | 0x0800, 70 | 0x4000, 0);  // mode 2, 16 x 16
    s.reg16(0x4A, 0x0011);                     // outside: BG0 and sprites; OBJ window: nothing
    {
        SCOPED_TRACE("OBJ window off: the sprite is invisible");
        EXPECT_TRUE(native_matches(s.render_native(), [](int, int) { return rgb15(0x001F); }));
    }
    {
        SCOPED_TRACE("OBJ window on: BG0 is cut where the sprite has texels");
        s.dispcnt |= 0x8000;
        u8 mask[240] = {};
        gba::mark_obj_window_scanline(mask, 65, s.dispcnt, s.vram.data(), s.oam.data());
        EXPECT_EQ(mask[69], 0);
        EXPECT_EQ(mask[70], 1);
        EXPECT_EQ(mask[85], 1);
        EXPECT_EQ(mask[86], 0);
        EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
            return rgb15(Rect{70, 60, 86, 76}.contains(x, y) ? kBackdrop : 0x001F);
        }));
    }
}

TEST(PpuSprites, QuarterTurnAffineSpriteTransposesItsTexels) {
    // PA = 0, PB = 1, PC = 1, PD = 0: screen offset (i, r) in the box samples
    // texel (r, i).
    Scene s;
    s.bg_color(0, 0x294A);
    for (u32 i = 1; i < 16; ++i) s.obj_color(i, static_cast<u16>(i * 0x0842u));
    for (u32 u = 0; u < 4; ++u)
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px)
                s.tile4_pixel(0x10000 + u * 32, px, py,
                              static_cast<u8>(1 + (u * 3 + px + py) % 15));
    s.dispcnt = 0x1040;
    s.affine_group(5, 0, 256, 256, 0);
    s.sprite(2, 70 | 0x0100, 90 | 0x4000 | (5 << 9), 0);  // 16 x 16, affine, group 5
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        if (x < 90 || x >= 106 || y < 70 || y >= 86) return rgb15(0x294A);
        const int tx = y - 70, ty = x - 90;
        const u32 unit = static_cast<u32>(ty / 8 * 2 + tx / 8);
        return rgb15(static_cast<u16>((1 + (unit * 3 + tx % 8 + ty % 8) % 15) * 0x0842u));
    }));
}

TEST(PpuSprites, AffineSpriteWithoutDoubleSizeIsCutToItsBox) {
    // A half-size scale would show the 32 x 16 sprite at 64 x 32, but the box
    // stays 32 x 16: only the middle of the magnified picture shows.
    Scene s;
    s.bg_color(0, 0x294A);
    s.obj_color(1, 0x001F);
    s.obj_color(2, 0x7C00);
    for (u32 u = 0; u < 8; ++u) s.tile4_solid(0x10000 + u * 32, static_cast<u8>(1 + (u & 1)));
    s.dispcnt = 0x1040;
    s.affine_group(0, 128, 0, 0, 128);
    s.sprite(0, 40 | 0x0100 | 0x4000, 100 | 0x8000, 0);  // wide, size 2: 32 x 16
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        if (x < 100 || x >= 132 || y < 40 || y >= 56) return rgb15(0x294A);
        const int tx = ((x - 116) >> 1) + 16;  // texel columns 8..23 of 32
        return rgb15(((tx >> 3) & 1) ? 0x7C00 : 0x001F);
    }));
}

// ---- Against the reference renderer ---------------------------------------

class PpuSpriteRows : public PpuAtVectorLevel {};

// A widened view and what its margins show.
struct View {
    const char* name;
    u32 left, right;
    bool native_clip;
    bool margin_sprites;  // margin sprite pixels, which sprite numbers order
};

// Both renderers' frame of the scene in the view, `margins` serving the
// margin sprite pixels when the view has them; the hooks are reset after.
::testing::AssertionResult view_matches_reference(const Scene& s, const View& v,
                                                  WsObjMarginProvider margins) {
    ws_reset_hooks();
    g_ws_obj_native_clip = v.native_clip ? 1 : 0;
    if (v.margin_sprites) g_ws_obj_margin_provider = margins;
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    ppu.set_view_margins(v.left, v.right, 0, 0);
    ref.set_view_margins(v.left, v.right, 0, 0);
    std::vector<u8> got(ppu.view_bytes()), want(ref.view_bytes());
    ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ws_reset_hooks();
    return same_pixels(got.data(), want.data(), got.size(), ppu.view_width());
}

// Random scenes seldom put many sprites exactly on these edges.
struct EdgeCase {
    const char* name;
    u32 left, right;  // view margins
    bool native_clip;
    bool bitmap_mode;
};

constexpr EdgeCase kCases[] = {
    {"native", 0, 0, false, false},
    {"native bitmap mode", 0, 0, false, true},
    {"widened", 37, 61, false, false},
    {"widened, native clip", 44, 20, true, false},
};

// Sprites crowded onto the ends of the row and of video RAM.
Scene edge_scene(std::mt19937& r, bool bitmap_mode) {
    Scene s;
    for (auto& b : s.vram) b = (r() % 4 == 0) ? 0 : static_cast<u8>(r());
    for (auto& b : s.pal) b = static_cast<u8>(r());
    s.dispcnt = static_cast<u16>((bitmap_mode ? 3 : 0) | 0x1F00 | (r() % 2 ? 0x40 : 0) |
                                 (r() % 2 ? 0xE000 : 0));
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r() & 0xFFC3) | n << 2));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r()));
    }
    s.identity_affine_bg(2);
    for (u32 off = 0x40; off < 0x56; off += 2) s.reg16(off, static_cast<u16>(r()));
    s.reg16(0x52, static_cast<u16>((r() % 17) << 8 | r() % 17));
    static constexpr int kEdgeX[] = {-60, -13, -7, -1, 0, 3, 233, 236, 239, 255, 400, 505};
    for (int n = 0; n < 128; ++n) {
        const u32 shape = r() % 3, size = r() % 4;
        const int x = kEdgeX[r() % std::size(kEdgeX)] + static_cast<int>(r() % 9) - 4;
        // Tile numbers near the top of sprite memory, so that rows of wide
        // or tall sprites reach past the end of video RAM.
        const u32 tile = (r() % 4 == 0) ? r() % 1024 : 1023 - r() % 96;
        const u16 a0 =
            static_cast<u16>((r() % 200) | (r() % 3) << 10 | (r() % 2) << 13 | shape << 14);
        const u16 a1 =
            static_cast<u16>((static_cast<u32>(x) & 0x1FF) | (r() % 4) << 12 | size << 14);
        const u16 a2 = static_cast<u16>(tile | (r() % 4) << 10 | (r() % 16) << 12);
        s.sprite(n, a0, a1, a2);
    }
    return s;
}

TEST_P(PpuSpriteRows, RegularSpritesAtRowAndMemoryEdgesMatchReference) {
    for (const EdgeCase& e : kCases) {
        for (u32 seed = 0; seed < 24; ++seed) {
            SCOPED_TRACE(std::string(e.name) + ", seed " + std::to_string(seed));
            std::mt19937 r(seed * 7919 + 17);
            const Scene s = edge_scene(r, e.bitmap_mode);
            const View v{e.name, e.left, e.right, e.native_clip, false};
            ASSERT_TRUE(view_matches_reference(s, v, nullptr));
        }
    }
}

namespace crowded {

constexpr View kViews[] = {
    {"native", 0, 0, false, false},
    {"widened", 37, 61, false, false},
    {"widened, native clip", 52, 12, true, false},
    {"widened, margin sprites", 44, 29, false, true},
};

// Margin sprite pixels over the whole widened row, of every priority and
// tie-break order, some missing.
std::vector<WsMarginPixel> g_margin_pixels;

const WsMarginPixel* margin_pixels(std::int32_t, std::int32_t* start_x, std::int32_t* count) {
    *start_x = -60;
    *count = static_cast<std::int32_t>(g_margin_pixels.size());
    return g_margin_pixels.data();
}

// Four text layers of random priorities over noise tiles (a quarter of the
// texels transparent), random windows, and 128 sprites in a band of rows so
// that many overlap on every line.
Scene crowded_scene(std::mt19937& r) {
    Scene s;
    for (auto& b : s.vram) b = (r() % 4 == 0) ? 0 : static_cast<u8>(r());
    for (auto& b : s.pal) b = static_cast<u8>(r());
    s.dispcnt = static_cast<u16>((r() % 2) | 0x1F00 | (r() % 2 ? 0x40 : 0) | (r() % 4) << 13);
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r() & 0xFF43) | n << 2));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r()));
    }
    s.identity_affine_bg(2);
    for (u32 off = 0x40; off < 0x50; off += 2) s.reg16(off, static_cast<u16>(r()));
    s.reg16(0x50, static_cast<u16>(r() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>((r() % 17) << 8 | r() % 17));
    for (int n = 0; n < 128; ++n) {
        const bool affine = r() % 5 == 0;
        const u32 shape = r() % 3, size = r() % 4;
        const u32 mode = r() % 8 == 0 ? 2 : r() % 3 == 0 ? 1 : 0;
        const u16 a0 = static_cast<u16>((40 + r() % 48) | (affine ? 0x100 | (r() % 2) << 9 : 0) |
                                        mode << 10 | (r() % 2) << 13 | shape << 14);
        const u16 flips = static_cast<u16>(affine ? (r() % 32) << 9 : (r() % 4) << 12);
        const u16 a1 = static_cast<u16>((r() % 512) | flips | size << 14);
        // Now and then tiles at the top of sprite memory, whose rows run out
        // of video RAM.
        const u32 tile = r() % 6 == 0 ? 1023 - r() % 64 : r() % 1024;
        const u16 a2 = static_cast<u16>(tile | (r() % 4) << 10 | (r() % 16) << 12);
        s.sprite(n, a0, a1, a2);
    }
    for (int g = 0; g < 32; ++g) {
        s.affine_group(g, static_cast<int16_t>(r() % 512 - 256),
                       static_cast<int16_t>(r() % 256 - 128), static_cast<int16_t>(r() % 256 - 128),
                       static_cast<int16_t>(r() % 512 - 256));
    }
    return s;
}

::testing::AssertionResult matches_reference(const Scene& s, const View& v, std::mt19937& r) {
    if (v.margin_sprites) {
        g_margin_pixels.resize(380);
        for (WsMarginPixel& p : g_margin_pixels) {
            p = {static_cast<u16>(r() % 8 == 0 ? 0x8000 : r() & 0x7FFF), static_cast<u8>(r() % 5),
                 static_cast<u8>(r())};
        }
    }
    return view_matches_reference(s, v, margin_pixels);
}

}  // namespace crowded

TEST_P(PpuSpriteRows, CrowdedSpritesMatchReference) {
    for (const View& v : crowded::kViews) {
        for (u32 seed = 0; seed < 20; ++seed) {
            SCOPED_TRACE(std::string(v.name) + ", seed " + std::to_string(seed));
            std::mt19937 r(seed * 104729 + 7);
            const Scene s = crowded::crowded_scene(r);
            ASSERT_TRUE(crowded::matches_reference(s, v, r));
        }
    }
}

// The decoded sprites depend on the mapping as well as on OAM: the same OAM
// drawn in one mapping and then the other, whole frames and with the
// mapping switched between lines, must follow it.
TEST_P(PpuSpriteRows, SameOamFollowsTheTileMapping) {
    std::mt19937 r(4242);
    Scene s = crowded::crowded_scene(r);
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (u32 line = 0; line < 160; ++line) {
            if (frame >= 2 && line % 16 == 0) s.dispcnt ^= 0x40;
            ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                s.pal.data());
            ref.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                s.pal.data());
        }
        ASSERT_EQ(0, std::memcmp(ppu.working_frame.data(), ref.frame.data(), 240 * 160 * 3));
        s.dispcnt ^= 0x40;
    }
}

namespace kinds {

constexpr View kViews[] = {
    {"native", 0, 0, false, false},
    {"widened", 72, 40, false, false},
    {"widened, native clip", 24, 96, true, false},
    {"widened, margin sprites", 56, 8, false, true},
};

std::vector<WsMarginPixel> g_margin_pixels;

const WsMarginPixel* margin_pixels(std::int32_t, std::int32_t* start_x, std::int32_t* count) {
    *start_x = -80;
    *count = static_cast<std::int32_t>(g_margin_pixels.size());
    return g_margin_pixels.data();
}

// Columns where sprites start: across both screen edges (x is 9 bits, so
// 448..511 lie left of column 0) and out in the widened margins.
constexpr u32 kEdgeColumns[] = {0,   1,   7,   100, 183, 200, 225, 233, 239, 240,
                                250, 300, 384, 448, 449, 456, 480, 500, 505, 511};
// Rows where sprites start: the top edge (y wraps at 256) and the bottom.
constexpr u32 kEdgeRows[] = {0, 1, 100, 130, 152, 159, 200, 224, 240, 250, 255};

// Shared by every scene: noise tiles with transparent texels, four text
// layers of random priorities that may sit in front of sprites, windows
// that hide sprites in some columns (the OBJ window among them), and
// random colour effects.
Scene base_scene(Rng& r, bool bitmap) {
    Scene s;
    for (auto& b : s.vram) b = r.chance(30) ? 0 : r.byte();
    for (auto& b : s.pal) b = r.byte();
    s.dispcnt =
        static_cast<u16>((bitmap ? 3 + r.below(3) : r.below(2)) | 0x1000 | (r.below(16) << 8) |
                         (r.chance(50) ? 0x40 : 0) | (r.below(8) << 13));
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r.next() & 0xFF43) | n << 2));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r.next()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r.next()));
    }
    s.identity_affine_bg(2);
    s.reg16(0x40, static_cast<u16>(r.below(240) << 8 | r.below(241)));
    s.reg16(0x42, static_cast<u16>(r.below(240) << 8 | r.below(241)));
    s.reg16(0x44, static_cast<u16>(r.below(160) << 8 | r.below(161)));
    s.reg16(0x46, static_cast<u16>(r.below(160) << 8 | r.below(161)));
    s.reg16(0x48, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4A, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4C, static_cast<u16>(r.next()));  // mosaic sizes
    s.reg16(0x50, static_cast<u16>(r.next() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>(r.below(17) << 8 | r.below(17)));
    s.reg16(0x54, static_cast<u16>(r.below(17)));
    for (int g = 0; g < 32; ++g) {
        // Shrinking, growing, turning and mirroring walks, and still ones.
        const bool still = r.chance(10);
        s.affine_group(g, static_cast<int16_t>(still ? 0 : r.range(-600, 600)),
                       static_cast<int16_t>(r.range(-300, 300)),
                       static_cast<int16_t>(r.range(-300, 300)),
                       static_cast<int16_t>(still ? 0 : r.range(-600, 600)));
    }
    return s;
}

// Attribute 0 of a sprite at row y: mode 0..2, the mosaic bit now and then.
u16 attr0(Rng& r, u32 y, u32 shape, bool c256, u32 affine_bits) {
    const u32 mode = r.chance(15) ? 2 : r.chance(30) ? 1 : 0;
    return static_cast<u16>((y & 0xFF) | affine_bits | mode << 10 | (r.chance(20) ? 0x1000 : 0) |
                            (c256 ? 0x2000 : 0) | shape << 14);
}

u16 attr2(Rng& r, u32 tile) {
    return static_cast<u16>((tile & 0x3FF) | r.below(4) << 10 | r.below(16) << 12);
}

// Every shape and size in both depths with every flip, regular, at the
// screen's edges.
Scene every_regular_kind(Rng& r, bool bitmap) {
    Scene s = base_scene(r, bitmap);
    int n = 0;
    for (u32 shape = 0; shape < 3; ++shape) {
        for (u32 size = 0; size < 4; ++size) {
            for (u32 kind = 0; kind < 8; ++kind) {
                const bool c256 = (kind & 4) != 0;
                const u32 x = kEdgeColumns[r.below(std::size(kEdgeColumns))];
                const u32 y = kEdgeRows[r.below(std::size(kEdgeRows))];
                const u16 a1 = static_cast<u16>(x | (kind & 3) << 12 | size << 14);
                // Now and then tiles at the top of sprite memory, whose rows
                // run out of video RAM.
                const u32 tile = r.chance(15) ? 1023 - r.below(48)
                                              : (bitmap ? 512 : 0) + r.below(bitmap ? 512 : 1024);
                s.sprite(n++, attr0(r, y, shape, c256, 0), a1, attr2(r, tile));
            }
        }
    }
    return s;
}

// Affine sprites of every shape and size, half of them double size, in both
// depths, at the screen's edges.
Scene every_affine_kind(Rng& r, bool bitmap) {
    Scene s = base_scene(r, bitmap);
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (u32 shape = 0; shape < 3; ++shape) {
            for (u32 size = 0; size < 4; ++size) {
                for (u32 kind = 0; kind < 4; ++kind) {
                    const bool c256 = (kind & 1) != 0;
                    const u32 affine_bits = 0x100 | ((kind & 2) ? 0x200 : 0);
                    const u32 x = kEdgeColumns[r.below(std::size(kEdgeColumns))];
                    const u32 y = kEdgeRows[r.below(std::size(kEdgeRows))];
                    const u16 a1 = static_cast<u16>(x | r.below(32) << 9 | size << 14);
                    const u32 tile = r.chance(15)
                                         ? 1023 - r.below(128)
                                         : (bitmap ? 512 : 0) + r.below(bitmap ? 512 : 1024);
                    s.sprite(n++, attr0(r, y, shape, c256, affine_bits), a1, attr2(r, tile));
                }
            }
        }
    }
    return s;
}

// All 128 sprites, of any kind, on a band of a few rows.
Scene crowded_lines(Rng& r, bool bitmap) {
    Scene s = base_scene(r, bitmap);
    const u32 band = r.below(150);
    for (int n = 0; n < 128; ++n) {
        const bool affine = r.chance(25);
        const u32 affine_bits = affine ? 0x100 | (r.chance(50) ? 0x200 : 0) : 0;
        const u32 flips = affine ? r.below(32) << 9 : r.below(4) << 12;
        const u32 y = (band + r.below(12) + 256 - 32) & 0xFF;
        const u16 a1 = static_cast<u16>(r.below(512) | flips | r.below(4) << 14);
        const u32 tile = (bitmap ? 512 : 0) + r.below(bitmap ? 512 : 1024);
        s.sprite(n, attr0(r, y, r.below(3), r.chance(40), affine_bits), a1, attr2(r, tile));
    }
    return s;
}

using SceneMaker = Scene (*)(Rng&, bool);

struct SceneKind {
    const char* name;
    SceneMaker make;
};

constexpr SceneKind kScenes[] = {
    {"every regular kind", every_regular_kind},
    {"every affine kind", every_affine_kind},
    {"crowded lines", crowded_lines},
};

::testing::AssertionResult matches_reference(const Scene& s, const View& v, Rng& r) {
    if (v.margin_sprites) {
        g_margin_pixels.resize(400);
        for (WsMarginPixel& p : g_margin_pixels) {
            p = {static_cast<u16>(r.chance(10) ? 0x8000 : r.next() & 0x7FFF),
                 static_cast<u8>(r.below(5)), r.byte()};
        }
    }
    return view_matches_reference(s, v, margin_pixels);
}

}  // namespace kinds

TEST_P(PpuSpriteRows, EverySpriteKindMatchesReference) {
    ASSERT_EQ(gba::ppu_vector_level(), GetParam());
    for (const kinds::SceneKind& kind : kinds::kScenes) {
        for (const View& v : kinds::kViews) {
            for (u32 seed = 0; seed < 12; ++seed) {
                SCOPED_TRACE(std::string(kind.name) + ", " + v.name + ", seed " +
                             std::to_string(seed));
                Rng r(seed * 7919 + 31);
                const Scene s = kind.make(r, seed % 4 == 3);
                ASSERT_TRUE(kinds::matches_reference(s, v, r));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuSpriteRows, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
