#include <gtest/gtest.h>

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

}  // namespace
