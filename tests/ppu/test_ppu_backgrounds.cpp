/*
 * Draws small hand-built scenes and checks the picture against colours worked out from the pixel
 * coordinates alone, with no second renderer involved. A test writes tiles, maps, palette and
 * registers into a Scene, renders it, and passes a function of (x, y) that repeats the address
 * arithmetic in plain form. The palette and pattern helpers serve both sides, the scene that is
 * drawn and the colour that is expected, so a change to one of them moves both together. Most
 * scenes are rendered as a whole frame; the reference point test instead feeds one unit line by
 * line, because it checks state carried between lines.
 */
#include <gtest/gtest.h>

#include "scene.h"

namespace {

using namespace ppu_test;

// Distinct, recognisable colour per palette index.
u16 colour_of(u32 index) {
    // The multiplier is odd, so different indices below 0x8000 give different 15-bit colours:
    // index 1 gives 0x1084, index 2 gives 0x1CE7. A pixel fetched through the wrong index
    // therefore shows.
    return static_cast<u16>((index * 0x0C63u + 0x0421u) & 0x7FFF);
}

// Leaves entry 0 alone, since that is the backdrop and a test sets it itself when it wants to see
// through a layer.
void fill_palette(Scene& s) {
    for (u32 i = 1; i < 256; ++i) s.bg_color(i, colour_of(i));
}

TEST(PpuBackdrop, BackdropAndForcedBlankFillTheWholeFrame) {
    // 0x1F00 sets the enable bits of all four backgrounds and the sprites. In mode 6 the backdrop
    // must still show, and with forced blank (0x80) the frame is white although the backdrop is
    // red.
    struct {
        const char* name;
        u16 dispcnt, backdrop;
        Rgb expect;
    } cases[] = {
        {"white backdrop", 0x0000, 0x7FFF, kWhite},
        {"red backdrop", 0x0000, 0x001F, {255, 0, 0}},
        {"mode 6 has no layers", 0x1F06, 0x03E0, {0, 255, 0}},
        {"forced blank whatever is enabled", 0x1F80, 0x001F, kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.dispcnt = c.dispcnt;
        s.bg_color(0, c.backdrop);
        EXPECT_TRUE(native_matches(s.render_native(), [&](int, int) { return c.expect; }));
    }
}

TEST(PpuTextBackground, TilePatternWithScrollFlipsAndPaletteBanks) {
    Scene s;
    fill_palette(s);
    s.dispcnt = 0x0100;
    s.reg16(0x08, (1 << 2) | (2 << 8));  // char base 0x4000, screen base 0x1000, 256 x 256
    s.reg16(0x10, 5);                    // HOFS
    s.reg16(0x12, 0x1FF & (512 - 3));    // VOFS of -3 in 9 bits: 509 wraps to 253
    // Gives 1 to 15, never 0, so no texel is transparent and the backdrop cannot hide a wrong
    // fetch.
    auto nibble = [](u32 tile, int px, int py) {
        return static_cast<u8>((px + 2 * py + tile) % 15 + 1);
    };
    for (u32 t = 1; t <= 4; ++t)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) s.tile4_pixel(0x4000 + t * 32, x, y, nibble(t, x, y));
    auto tile_of = [](int cx, int cy) { return static_cast<u32>(1 + (cx + cy) % 4); };
    auto hflip = [](int cx, int) { return cx % 3 == 1; };
    auto vflip = [](int, int cy) { return cy % 2 == 1; };
    auto bank = [](int cx, int cy) { return static_cast<u32>((cx + 2 * cy) % 3); };
    for (int cy = 0; cy < 32; ++cy) {
        for (int cx = 0; cx < 32; ++cx) {
            // Tile number in the low bits, horizontal flip in bit 10, vertical flip in bit 11,
            // palette bank from bit 12. The flips and banks repeat with different periods, so
            // neighbouring cells differ in more than the tile.
            const u16 e = static_cast<u16>(tile_of(cx, cy) | (hflip(cx, cy) << 10) |
                                           (vflip(cx, cy) << 11) | (bank(cx, cy) << 12));
            s.vram16(0x1000 + (cy * 32 + cx) * 2, e);
        }
    }
    EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
        // Screen (0, 0) samples map (5, 253), which is cell (0, 31) and texel (5, 5). Row 31 is
        // flipped vertically, so texel row 5 becomes 2; tile 4 gives nibble 14, and bank 2 makes
        // that palette index 46.
        const int sx = (x + 5) & 255, sy = (y + 253) & 255;
        const int cx = sx / 8, cy = sy / 8;
        int px = sx % 8, py = sy % 8;
        if (hflip(cx, cy)) px = 7 - px;
        if (vflip(cx, cy)) py = 7 - py;
        return rgb15(colour_of(bank(cx, cy) * 16 + nibble(tile_of(cx, cy), px, py)));
    }));
}

TEST(PpuTextBackground, WideMapReadsTheSecondScreenBlockUntilItWraps) {
    Scene s;
    fill_palette(s);
    s.dispcnt = 0x0100;
    s.reg16(0x08, 0x0080 | (4 << 8) | 0xC000);  // 256 colours, screen base 0x2000, 512 x 512
    s.reg16(0x10, 300);
    s.tile8_solid(1 * 64, 5);
    s.tile8_solid(2 * 64, 6);
    for (int i = 0; i < 1024; ++i) {
        s.vram16(0x2000 + i * 2, 1);          // block 0
        s.vram16(0x2000 + 0x800 + i * 2, 2);  // block 1
    }
    // Column x reads map column x + 300. Up to x = 211 that is at most 511, in block 1 (index 6);
    // x = 212 reaches 512, wraps to 0 and shows block 0 (index 5).
    EXPECT_TRUE(native_matches(s.render_native(),
                               [](int x, int) { return rgb15(colour_of(x < 212 ? 6 : 5)); }));
}

TEST(PpuTextBackground, TransparencyLeavesWhatIsBehind) {
    Scene s;
    fill_palette(s);
    s.bg_color(0, 0x7C00);
    // 256-colour tile 1023 on char base 3 ends beyond video RAM: transparent.
    s.dispcnt = 0x0100;
    // Character base 3 is 0xC000, and tile 1023 lies 0xFFC0 further on, at 0x1BFC0, while video
    // RAM ends at 0x18000.
    s.reg16(0x08, 0x0080 | (3 << 2) | (8 << 8));
    for (int i = 0; i < 1024; ++i) s.vram16(0x4000 + i * 2, 1023);
    EXPECT_TRUE(native_matches(s.render_native(), [](int, int) { return rgb15(0x7C00); }));
}

TEST(PpuTextBackground, PrioritiesAndLayerNumbersOrderTheLayers) {
    // The layers are filled with indices 1, 2 and 4, the layer number plus one, so expect_index
    // names the layer that must be in front. In the last case BG3 has the best priority but is not
    // drawn, and BG0 wins the tie with BG1.
    struct {
        const char* name;
        u16 mode;
        u16 prio0, prio1, prio3;  // BG0, BG1, BG3 priorities
        u32 expect_index;
    } cases[] = {
        {"equal priority: lower number in front", 0, 2, 2, 2, 1},
        {"priority beats number", 0, 1, 0, 1, 2},
        {"BG3 in front by priority", 0, 3, 3, 0, 4},
        {"mode 1 never draws BG3", 1, 3, 3, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        fill_palette(s);
        s.solid_text_bg(0, c.prio0, 1);
        s.solid_text_bg(1, c.prio1, 2);
        s.solid_text_bg(3, c.prio3, 4);
        // ORed in, so that the bits already set in dispcnt stay.
        s.dispcnt |= c.mode;
        EXPECT_TRUE(native_matches(s.render_native(),
                                   [&](int, int) { return rgb15(colour_of(c.expect_index)); }));
    }
}

// Affine scenes: a 256 x 256 map whose texel colour is a function of (tx, ty).
u32 affine_index(int tx, int ty) {
    // Ranges from 1 to 250, so it is never the transparent index 0; the coordinates must not be
    // negative. Texel (9, 17) gives 1 + (7 + 6 + 1 + 8) = 23.
    return 1 + static_cast<u32>((tx / 8 * 7 + ty / 8 * 3 + (tx % 8) + 8 * (ty % 8)) % 250);
}

// Tiles fill 0x4000 to 0x7FFF (256 tiles of 64 bytes) and the map starts right behind them at
// 0x8000. cnt_extra adds control bits, in these tests the wrap bit 0x2000 or nothing.
void affine_scene(Scene& s, u16 cnt_extra) {
    fill_palette(s);
    s.dispcnt = 0x0402;  // mode 2, BG2
    s.reg16(0x0C, static_cast<u16>((1 << 2) | (16 << 8) | (1 << 14) | cnt_extra));
    // One distinct tile per map cell: tile number = cell index % 256 would
    // collide, so each cell's texels are written through its own tile.
    for (int cy = 0; cy < 32; ++cy) {
        for (int cx = 0; cx < 32; ++cx) {
            const int cell = cy * 32 + cx;
            // An affine map entry is a single byte, so only 256 tiles can be named: cell (0, 8) is
            // number 256 and shares tile 0 with cell (0, 0).
            const u32 tile = static_cast<u32>(cell % 256);
            s.vram[0x8000 + cell] = static_cast<u8>(tile);
        }
    }
    // Cells sharing a tile must agree: make the pattern depend on the cell
    // only through (cell % 256), i.e. rows cy and cy + 8 repeat.
    for (u32 tile = 0; tile < 256; ++tile) {
        const int cx = static_cast<int>(tile % 32), cy = static_cast<int>(tile / 32);
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px)
                s.vram[0x4000 + tile * 64 + py * 8 + px] =
                    static_cast<u8>(affine_index(cx * 8 + px, cy * 8 + py));
    }
}

// Folds a texel onto the pattern really stored: columns repeat after 256 texels, rows already
// after 64. Row 100 is cell row 12, which shares its tiles with row 4, so it reads pattern row 36.
// Takes non-negative coordinates only.
u32 affine_expect(int tx, int ty) {
    const int cx = (tx / 8) % 32, cy = ((ty / 8) % 32) % 8;
    return affine_index(cx * 8 + tx % 8, cy * 8 + ty % 8);
}

TEST(PpuAffineBackground, QuarterTurnMapsColumnsToRows) {
    Scene s;
    affine_scene(s, 0x2000);  // wrap
    // Rotation by 90 degrees: screen (x, y) samples texel (159 - y, x).
    s.reg16(0x20, 0);
    // 256 is one texel in 8.8 fixed point. PB moves the sampled column back by one per line and PC
    // moves the sampled row on by one per column, so screen (10, 20) shows texel (139, 10).
    s.reg16(0x22, static_cast<u16>(-256));
    s.reg16(0x24, 256);
    s.reg16(0x26, 0);
    s.reg32(0x28, 159 * 256);
    s.reg32(0x2C, 0);
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        return rgb15(colour_of(affine_expect(159 - y, x)));
    }));
}

TEST(PpuAffineBackground, WithoutWrapOutsideTheMapIsTransparent) {
    Scene s;
    affine_scene(s, 0);
    s.bg_color(0, 0x7FFF);
    s.identity_affine_bg(2);
    // The reference point is a signed 28-bit number with 8 fraction bits, so -5120 is stored as
    // 0x0FFFEC00.
    s.reg32(0x28, static_cast<u32>(-20 * 256) & 0x0FFFFFFF);  // start 20 pixels left of the map
    s.reg32(0x2C, static_cast<u32>(200 * 256));               // rows 200.. leave the map at 256
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        const int tx = x - 20, ty = y + 200;
        // The right edge is never reached, as x = 239 samples column 219. The lower edge is: from
        // y = 56 on, row 256 and beyond show the white backdrop.
        if (tx < 0 || ty >= 256) return kWhite;
        return rgb15(colour_of(affine_expect(tx, ty)));
    }));
}

TEST(PpuAffineBackground, ReferencePointAdvancesPerLineAndReloadsAfterAWrite) {
    Scene s;
    affine_scene(s, 0x2000);
    s.identity_affine_bg(2);
    // Has to follow identity_affine_bg, so that this PD is the one in force.
    s.reg16(0x26, 512);  // PD: two map rows per line
    s.reg32(0x2C, 10 * 256);
    gba::GbaPpu ppu;
    for (u32 line = 0; line < 160; ++line) {
        if (line == 50) {
            s.reg32(0x2C, 3 * 256);
            ppu.note_affine_reference_write(2, true);
        }
        if (line == 80) {
            s.reg32(0x2C, 100 * 256);  // written without telling the unit: ignored
        }
        // One unit draws the lines in ascending order, because its internal reference point moves
        // on by PD after each of them.
        ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                            s.pal.data());
    }
    ppu.mark_framebuffer_latched();
    EXPECT_TRUE(native_matches(ppu.presented_frame, [](int x, int y) {
        const int ty = y < 50 ? 10 + 2 * y : 3 + 2 * (y - 50);
        return rgb15(colour_of(affine_expect(x, ty & 255)));
    }));
    // The next frame reloads the register on line 0, including the write
    // that the unit was never told about.
    ppu.render_scanline(0, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ppu.render_scanline(1, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ppu.mark_framebuffer_latched();
    EXPECT_EQ(pixel(ppu.presented_frame, 240, 5, 1), rgb15(colour_of(affine_expect(5, 102))));
    // A whole-frame render ignores the internal point and uses the register.
    const auto frame = s.render_native();
    EXPECT_EQ(pixel(frame, 240, 0, 7), rgb15(colour_of(affine_expect(0, (100 + 14) & 255))));
}

TEST(PpuBitmapBackground, ModesThreeFourFive) {
    auto colour3 = [](int x, int y) { return static_cast<u16>((x * 131 + y * 17) & 0x7FFF); };
    {
        SCOPED_TRACE("mode 3: direct colours, 0 is black");
        Scene s;
        s.bg_color(0, 0x7FFF);
        s.dispcnt = 0x0403;
        s.identity_affine_bg(2);
        // The diagonal holds value 0, which is a colour in this mode: it must come out black and
        // not as the white backdrop.
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) s.vram16((y * 240 + x) * 2, (x == y) ? 0 : colour3(x, y));
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            return x == y ? kBlack : rgb15(colour3(x, y));
        }));
    }
    {
        SCOPED_TRACE("mode 4: second page, index 0 shows the backdrop");
        Scene s;
        fill_palette(s);
        s.bg_color(0, 0x7FFF);
        s.dispcnt = 0x0414;
        s.identity_affine_bg(2);
        // The first page is filled with index 1, so reading the wrong page would give one flat
        // colour instead of stripes seven pixels wide.
        for (int i = 0; i < 240 * 160; ++i) {
            s.vram[i] = 1;
            s.vram[0xA000 + i] = static_cast<u8>((i % 240) % 7);
        }
        EXPECT_TRUE(native_matches(s.render_native(), [](int x, int) {
            return x % 7 == 0 ? kWhite : rgb15(colour_of(static_cast<u32>(x % 7)));
        }));
    }
    {
        SCOPED_TRACE("mode 5: 160 x 128 second page");
        Scene s;
        s.bg_color(0, 0x001F);
        s.dispcnt = 0x0415;
        s.identity_affine_bg(2);
        // Rows are 160 pixels apart here, not 240. The screen outside the 160 x 128 bitmap must
        // show the red backdrop.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 160; ++x) s.vram16(0xA000 + (y * 160 + x) * 2, colour3(x, y));
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            return (x < 160 && y < 128) ? rgb15(colour3(x, y)) : rgb15(0x001F);
        }));
    }
}

TEST(PpuTextBackground, ScreenBlockLayoutOfEverySize) {
    // Every screen block holds one tile of its own colour, so the block a
    // pixel came from shows directly.
    struct {
        // The scroll offsets make the screen cross the map's edge in both directions. With 512 x
        // 512, x = 112 and y = 92 are the first to wrap back to 0, so all four blocks are visible.
        const char* name;
        u16 size_bits;
        int width, height;
        int hofs, vofs;
    } cases[] = {
        {"256 x 256", 0x0000, 256, 256, 200, 180},
        {"512 x 256", 0x4000, 512, 256, 400, 180},
        {"256 x 512", 0x8000, 256, 512, 200, 400},
        {"512 x 512", 0xC000, 512, 512, 400, 420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        for (u32 b = 0; b < 4; ++b) {
            // Gives 0x001F, 0x01F1, 0x1F02 and 0xF003, the last one cut to 16 bits. The expected
            // colour below repeats this formula, so the two must be changed together.
            s.bg_color(b + 1, static_cast<u16>(0x001F << (b * 4 % 15)) | static_cast<u16>(b));
            s.tile8_solid((b + 1) * 64, static_cast<u8>(b + 1));
            // All four blocks are filled even when the map uses fewer, so a read from a block
            // outside the map shows as a wrong colour.
            for (int i = 0; i < 1024; ++i) s.vram16(0x8000 + b * 0x800 + i * 2, 1 + b);
        }
        s.dispcnt = 0x0100;
        s.reg16(0x08, static_cast<u16>(0x0080 | (16 << 8) | c.size_bits));
        s.reg16(0x10, static_cast<u16>(c.hofs));
        s.reg16(0x12, static_cast<u16>(c.vofs));
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            const int sx = (x + c.hofs) % c.width, sy = (y + c.vofs) % c.height;
            // Blocks are laid out left to right, then top to bottom.
            const int right = sx >= 256 ? 1 : 0, lower = sy >= 256 ? 1 : 0;
            // A map 256 wide has its lower half in block 1, one 512 wide has it in blocks 2 and 3.
            const u32 block = static_cast<u32>(right + lower * (c.width / 256));
            return rgb15(static_cast<u16>(0x001F << (block * 4 % 15)) | static_cast<u16>(block));
        }));
    }
}

TEST(PpuTextBackground, FlippedTwoHundredFiftySixColourTiles) {
    Scene s;
    for (u32 i = 1; i < 256; ++i) s.bg_color(i, static_cast<u16>(i * 0x0C63u & 0x7FFF));
    for (int py = 0; py < 8; ++py)
        for (int px = 0; px < 8; ++px)
            s.vram[0x40 + py * 8 + px] = static_cast<u8>(1 + px + 8 * py);
    s.dispcnt = 0x0100;
    s.reg16(0x08, 0x0080 | (8 << 8));
    // Cell columns cycle through no flip, horizontal, vertical and both, using the two flip bits
    // from bit 10 up.
    for (int cy = 0; cy < 32; ++cy)
        for (int cx = 0; cx < 32; ++cx)
            s.vram16(0x4000 + (cy * 32 + cx) * 2, static_cast<u16>(1 | ((cx & 3) << 10)));
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        // At (25, 2) the cell column is 3, so both flips apply: texel (1, 2) becomes (6, 5), which
        // holds index 47.
        const int flips = (x / 8) & 3;
        const int px = (flips & 1) ? 7 - x % 8 : x % 8;
        const int py = (flips & 2) ? 7 - y % 8 : y % 8;
        return rgb15(static_cast<u16>((1 + px + 8 * py) * 0x0C63u & 0x7FFF));
    }));
}

TEST(PpuAffineBackground, MapRowsSpanTheMapWidthInEverySize) {
    // One marked map cell per scene; the rest of the map is tile 0, whose
    // texels are transparent.
    struct {
        u16 size_bits;
        int size, cx, cy;
    } cases[] = {
        {0x0000, 128, 9, 5}, {0x4000, 256, 20, 3}, {0x8000, 512, 27, 12}, {0xC000, 1024, 25, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Scene s;
        s.bg_color(0, 0x294A);
        s.bg_color(7, 0x03E0);
        s.tile8_solid(64, 7);  // tile 1, char base 0
        // A map row is size / 8 bytes long: cell (9, 5) of the 128 map is byte 89, cell (25, 17)
        // of the 1024 map byte 2201. With a wrong row length the mark would appear elsewhere or
        // not at all.
        s.vram[0x8000 + c.cy * (c.size / 8) + c.cx] = 1;
        s.dispcnt = 0x0402;
        s.reg16(0x0C, static_cast<u16>((16 << 8) | c.size_bits));
        s.identity_affine_bg(2);
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            // The marked cells were chosen to lie on screen. In the 128 map the columns from 128
            // on are outside and, without wrapping, show the same backdrop as the empty cells.
            const bool marked = x / 8 == c.cx && y / 8 == c.cy;
            return rgb15(marked ? 0x03E0 : 0x294A);
        }));
    }
}

}  // namespace
