/*
 * Renders small hand-built scenes in views larger than the 240 x 160 screen and compares them with
 * colours worked out from the view position. The background helpers lay down maps whose colour
 * depends on the map column or row, so a lambda that subtracts the left margin from i can predict
 * the pixel. Margin behaviour is steered by the global g_ws_ hooks and flags; tests set them
 * before rendering and leave their hooks installed, so they run in a fixture built on
 * PpuGlobalsGuard.
 */
#include <gtest/gtest.h>

#include "scene.h"

namespace {

using namespace ppu_test;

constexpr u16 kBackdrop = 0x294A;

u16 column_colour(int cx) {
    // 0x0421 is one step in each of the three 5-bit channels, and the factor stays within 1 to 31,
    // so no channel carries into the next: column 0 gives 0x0421, column 30 gives 0x7FFF, column
    // 31 starts again.
    return static_cast<u16>(((cx % 31) + 1) * 0x0421u);
}

// BG0: 256 x 256 text map whose colour depends only on the map column.
void column_bg(Scene& s, int hofs) {
    s.bg_color(0, kBackdrop);
    // Screen block 8 puts the map at 0x4000, clear of the characters at 0; the zero bits select
    // 16-colour tiles and a single 256 x 256 screen.
    s.reg16(0x08, 8 << 8);
    s.reg16(0x10, static_cast<u16>(hofs));
    s.tile4_solid(32, 1);
    // Each entry names the solid tile 1 and differs only in its palette bank, cx % 16, so the
    // colours repeat every 128 pixels.
    for (int cy = 0; cy < 32; ++cy)
        for (int cx = 0; cx < 32; ++cx)
            s.vram16(0x4000 + (cy * 32 + cx) * 2, static_cast<u16>(1 | ((cx % 16) << 12)));
    for (int b = 0; b < 16; ++b) s.bg_color(static_cast<u32>(b) * 16 + 1, column_colour(b));
    s.dispcnt |= 0x0100;
}

u16 map_colour(int sx) {
    // The mask wraps negative columns as the map does: with a scroll of 3 and a left margin of 60,
    // view column 0 is map pixel -57, masked to 199, tile column 24, bank 8.
    return column_colour(((sx & 255) >> 3) % 16);
}

// BG2 in mode 2: a wrapping 128 x 128 affine map whose colour depends only on
// the map column (or, by_row, only on the map row), under the identity
// transform.
void column_affine_bg(Scene& s, bool by_row = false) {
    s.bg_color(0, kBackdrop);
    s.dispcnt = 0x0402;
    // Characters lie at 0x4000 and the one-byte map entries at 0x8000; bit 13 makes the map wrap,
    // which the margins need to find tiles at negative positions.
    s.reg16(0x0C, static_cast<u16>((1 << 2) | (16 << 8) | 0x2000));
    // Tiles use palette indices 1 to 16, since index 0 would be transparent.
    for (int t = 0; t < 16; ++t) {
        s.tile8_solid(0x4000 + static_cast<u32>(t) * 64, static_cast<u8>(t + 1));
        s.bg_color(static_cast<u32>(t) + 1, column_colour(t));
    }
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx)
            s.vram[0x8000 + cy * 16 + cx] = static_cast<u8>(by_row ? cy : cx);
    s.identity_affine_bg(2);
}

class PpuWide : public PpuGlobalsGuard {};

TEST_F(PpuWide, TextMapWrapsIntoTheSideMarginsAndMarginRowsAreBlack) {
    Scene s;
    column_bg(s, 3);
    gba::GbaPpu ppu;
    ppu.set_view_margins(60, 60, 4, 4);
    const auto frame = s.render(ppu);
    // The side margins carry the map on, but the four rows above and below are black when no hook
    // supplies them.
    EXPECT_TRUE(frame_matches(frame, 360, 168, [](int i, int j) {
        const int y = j - 4;
        if (y < 0 || y >= 160) return kBlack;
        return rgb15(map_colour(3 + i - 60));
    }));
}

TEST_F(PpuWide, AffineWalkContinuesIntoTheMargins) {
    Scene s;
    column_affine_bg(s);
    gba::GbaPpu ppu;
    ppu.set_view_margins(20, 10, 0, 0);
    const auto frame = s.render(ppu);
    EXPECT_TRUE(frame_matches(
        frame, 270, 160, [](int i, int) { return rgb15(column_colour(((i - 20) & 127) >> 3)); }));
}

TEST_F(PpuWide, TurnedAffineWalkStartsAtTheLeftViewEdge) {
    // A quarter turn: moving right on the screen moves down the map.
    Scene s;
    column_affine_bg(s, true);
    // Replaces the identity transform set above, in 8.8 fixed point. A pixel to the right adds 0
    // to map x and 1 to map y, so view column 0 has to start at map row -20, wrapped to 108, tile
    // row 13. Moving the start along map x instead would put the colours 20 pixels out.
    s.reg16(0x20, 0);
    s.reg16(0x22, static_cast<u16>(-256));
    s.reg16(0x24, 256);
    s.reg16(0x26, 0);
    gba::GbaPpu ppu;
    ppu.set_view_margins(20, 10, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 270, 160, [](int i, int) {
        return rgb15(column_colour(((i - 20) & 127) >> 3));
    }));
}

int tilemap_stub(std::uint32_t, std::int32_t x, std::int32_t y, std::uint16_t* entry) {
    // Tested before x, so the upper left corner keeps the wrapped map as well.
    if (y < 0) return 2;  // keep the wrapped map
    if (x < 0) {
        *entry = 1 | (7 << 12);  // supplied: colour of bank 7
        return 1;
    }
    return 0;  // right margin and bottom rows: nothing
}

TEST_F(PpuWide, TilemapProviderDecidesMarginTiles) {
    Scene s;
    column_bg(s, 0);
    g_ws_tilemap_provider = tilemap_stub;
    g_ws_authored_margin_layers = 1;
    gba::GbaPpu ppu;
    ppu.set_view_margins(16, 16, 8, 8);
    const auto frame = s.render(ppu);
    // Native pixels are expected from the map although the stub's answer for them would be 0: the
    // hook decides margin tiles alone. The lower left corner takes the x < 0 answer.
    EXPECT_TRUE(frame_matches(frame, 272, 176, [](int i, int j) {
        const int x = i - 16, y = j - 8;
        if (y < 0) return rgb15(map_colour(x));
        if (x < 0) return rgb15(column_colour(7));
        if (x >= 240 || y >= 160) return rgb15(kBackdrop);
        return rgb15(map_colour(x));
    }));
}

TEST_F(PpuWide, NonUniformWindowBlacksTheMarginsOnlyWithTheTilemapProvider) {
    Scene s;
    column_bg(s, 0);
    s.dispcnt |= 0x2000;
    s.reg16(0x40, 0x0078);  // WIN0 columns 0..119
    s.reg16(0x44, 0x00A0);
    s.reg16(0x48, 0x003F);
    s.reg16(0x4A, 0x003E);  // outside: everything but BG0
    gba::GbaPpu ppu;
    ppu.set_view_margins(8, 8, 0, 0);
    {
        SCOPED_TRACE("without the provider margins take the outside control");
        EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160, [](int i, int) {
            const int x = i - 8;
            return rgb15(x >= 0 && x < 120 ? map_colour(x) : kBackdrop);
        }));
    }
    // Answering 2 keeps the wrapped map, so the black expected below comes from the window rule
    // and not from the hook's answer.
    g_ws_tilemap_provider = [](std::uint32_t, std::int32_t, std::int32_t, std::uint16_t*) {
        return 2;
    };
    {
        SCOPED_TRACE("with the provider a non-uniform row has black margins");
        EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160, [](int i, int) {
            const int x = i - 8;
            if (x < 0 || x >= 240) return kBlack;
            return rgb15(x < 120 ? map_colour(x) : kBackdrop);
        }));
    }
    // With no window the control is uniform across the row, and the margins show the map again
    // with the hook still installed.
    s.dispcnt &= static_cast<u16>(~0x2000);
    {
        SCOPED_TRACE("with no window the margins are drawn");
        EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160,
                                  [](int i, int) { return rgb15(map_colour(i - 8)); }));
    }
}

TEST_F(PpuWide, PillarboxFlagsBlankMarginsOnlyWhenABackgroundIsOn) {
    struct {
        const char* name;
        bool bg;
        int both, left, right;
        bool left_black, right_black;
    } cases[] = {
        {"both sides", true, 1, 0, 0, true, true},
        {"both sides, no background enabled", false, 1, 0, 0, false, false},
        {"left only", true, 0, 1, 0, true, false},
        {"right only", true, 0, 0, 1, false, true},
        {"side flags are ignored under the full pillarbox", true, 1, 0, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        column_bg(s, 0);
        // Clears all four background enables; the pillarbox flag then has no effect and the
        // margins show the backdrop.
        if (!c.bg) s.dispcnt &= static_cast<u16>(~0x0F00);
        g_ws_pillarbox = c.both;
        g_ws_pillarbox_left = c.left;
        g_ws_pillarbox_right = c.right;
        gba::GbaPpu ppu;
        ppu.set_view_margins(8, 8, 0, 0);
        EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160, [&](int i, int) {
            const int x = i - 8;
            if ((x < 0 && c.left_black) || (x >= 240 && c.right_black)) return kBlack;
            return rgb15(c.bg ? map_colour(x) : kBackdrop);
        }));
    }
}

TEST_F(PpuWide, ForcedBlankWhitensDrawnRowsOnly) {
    Scene s;
    s.dispcnt = 0x0180;
    gba::GbaPpu ppu;
    ppu.set_view_margins(4, 4, 2, 2);
    EXPECT_TRUE(frame_matches(s.render(ppu), 248, 164,
                              [](int, int j) { return (j < 2 || j >= 162) ? kBlack : kWhite; }));
}

TEST_F(PpuWide, SpritesStandInTheMarginsUnlessClipped) {
    Scene s;
    s.bg_color(0, kBackdrop);
    s.obj_color(1, 0x7C00);
    // Fills the sprite characters with colour 1, making the sprite a solid square.
    std::fill(s.vram.begin() + 0x10000, s.vram.end(), 0x11);
    s.dispcnt = 0x1040;
    s.sprite(0, 10, 0x1F0 | 0x8000, 0);  // x = -16, 32 x 32
    gba::GbaPpu ppu;
    ppu.set_view_margins(16, 0, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160, [](int i, int j) {
        return rgb15(i < 32 && j >= 10 && j < 42 ? 0x7C00 : kBackdrop);
    }));
    g_ws_obj_native_clip = 1;
    EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160, [](int i, int j) {
        return rgb15(i >= 16 && i < 32 && j >= 10 && j < 42 ? 0x7C00 : kBackdrop);
    }));
    // The clip must go first, as it would hide a sprite standing outside the native columns. At x
    // = 250 the sprite begins at view column 266 and would reach 297, but the view is 296 wide, so
    // its last two columns are cut.
    g_ws_obj_native_clip = 0;
    g_ws_obj_x_provider = [](std::uint32_t, std::int32_t* x) {
        *x = 250;
        return 1;
    };
    ppu.set_view_margins(16, 40, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 296, 160, [](int i, int j) {
        return rgb15(i >= 266 && i < 296 && j >= 10 && j < 42 ? 0x7C00 : kBackdrop);
    }));
}

// At file scope because the hook captures nothing and hands out a pointer that must stay valid
// after it returns.
WsMarginPixel g_margin_pixels[6];

TEST_F(PpuWide, MarginSpritePixelsSkipEmptyRecordsAndNativeColumns) {
    Scene s;
    s.bg_color(0, kBackdrop);
    s.dispcnt = 0x1000;
    g_margin_pixels[0] = {0x001F, 0, 0};
    g_margin_pixels[1] = {0x8000, 0, 0};  // no pixel
    g_margin_pixels[2] = {0x001F, 4, 0};  // no pixel
    g_margin_pixels[3] = {0x03E0, 3, 0};
    g_margin_pixels[4] = {0x03E0, 3, 0};  // native column 0: skipped on a native row
    g_margin_pixels[5] = {0x03E0, 3, 0};
    // Record k belongs to column start + k, so six records from -4 cover columns -4 to 1, which
    // are view columns 0 to 5.
    g_ws_obj_margin_provider = [](std::int32_t, std::int32_t* start, std::int32_t* count) {
        *start = -4;
        *count = 6;
        return static_cast<const WsMarginPixel*>(g_margin_pixels);
    };
    gba::GbaPpu ppu;
    ppu.set_view_margins(4, 0, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 244, 160, [](int i, int) {
        if (i == 0) return rgb15(0x001F);
        if (i == 3) return rgb15(0x03E0);
        return rgb15(kBackdrop);
    }));
}

TEST_F(PpuWide, BackgroundColumnProviderCanMirrorTheLeftMargin) {
    Scene s;
    column_bg(s, 0);
    // Returning 1 takes the changed column, 0 keeps the original. x = -20 becomes 120, tile column
    // 15, and x = -1 becomes 101, tile column 12, so the margin runs backwards.
    g_ws_bg_x_provider = [](std::uint32_t, std::uint32_t, std::int32_t, std::int32_t* x) {
        if (*x >= 0) return 0;
        *x = -*x + 100;
        return 1;
    };
    g_ws_bg_xy_provider = [](std::uint32_t, std::int32_t x, std::int32_t, std::int32_t*,
                             std::int32_t*) {
        return x >= 240 ? -1 : 0;  // drop the right margin
    };
    gba::GbaPpu ppu;
    ppu.set_view_margins(20, 20, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 280, 160, [](int i, int) {
        const int x = i - 20;
        if (x >= 240) return rgb15(kBackdrop);
        return rgb15(map_colour(x < 0 ? -x + 100 : x));
    }));
}

TEST_F(PpuWide, AffineFilterBlendsNeighbouringTexels) {
    Scene s;
    s.bg_color(0, kBackdrop);
    s.bg_color(1, 31);
    s.bg_color(2, 1);
    s.dispcnt = 0x0402;
    s.reg16(0x0C, static_cast<u16>((1 << 2) | (16 << 8) | 0x2000));
    // Texel columns alternate red 31 and red 1.
    for (int py = 0; py < 8; ++py)
        for (int px = 0; px < 8; ++px)
            s.vram[0x4000 + 64 + py * 8 + px] = static_cast<u8>(1 + (px & 1));
    for (int i = 0; i < 256; ++i) s.vram[0x8000 + i] = 1;
    s.identity_affine_bg(2);
    // With a fraction of 128 in 256 each pixel mixes red 31 and red 1 equally, giving 16 whichever
    // comes first. With the filter off the fraction is dropped and the columns alternate again.
    s.reg32(0x28, 128);  // half a texel to the right
    g_ws_affine_filter_enabled = 1;
    g_ws_affine_filter_provider = [](std::uint32_t, std::int32_t, std::uint32_t, std::int32_t) {
        return 1;
    };
    gba::GbaPpu ppu;
    ppu.set_view_margins(2, 2, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 244, 160, [](int, int) { return rgb5(16, 0, 0); }));
    g_ws_affine_filter_enabled = 0;
    EXPECT_TRUE(frame_matches(s.render(ppu), 244, 160,
                              [](int i, int) { return rgb5((i - 2) & 1 ? 1 : 31, 0, 0); }));
}

TEST_F(PpuWide, ScanlineRenderingDrawsMarginRowsWithLineZero) {
    Scene s;
    s.bg_color(0, 0x001F);
    gba::GbaPpu ppu;
    ppu.set_view_margins(2, 2, 3, 3);
    std::fill(ppu.working_frame.begin(), ppu.working_frame.end(), 0xCD);
    ppu.render_scanline(0, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ppu.mark_framebuffer_latched();
    EXPECT_EQ(pixel(ppu.presented_frame, 244, 0, 0), kBlack);
    EXPECT_EQ(pixel(ppu.presented_frame, 244, 0, 165), kBlack);
    EXPECT_EQ(pixel(ppu.presented_frame, 244, 0, 3), rgb15(0x001F));
    EXPECT_EQ(pixel(ppu.presented_frame, 244, 0, 4), (Rgb{0xCD, 0xCD, 0xCD}));
}

TEST_F(PpuWide, AuthoredMarginContentIgnoresTheWindowLayerBits) {
    Scene s;
    column_bg(s, 0);
    s.dispcnt |= 0x2000;
    s.reg16(0x40, 0x0078);  // WIN0 columns 0..119: BG0
    s.reg16(0x44, 0x00A0);
    s.reg16(0x48, 0x0001);
    s.reg16(0x4A, 0x0000);  // outside: nothing
    g_ws_tilemap_provider = [](std::uint32_t, std::int32_t, std::int32_t, std::uint16_t*) {
        return 2;
    };
    // Lets BG0 show in the margins though the outside control is 0; native columns 120 to 239
    // still obey that control and show the backdrop.
    g_ws_authored_margin_layers = 1;
    gba::GbaPpu ppu;
    ppu.set_view_margins(8, 8, 0, 0);
    EXPECT_TRUE(frame_matches(s.render(ppu), 256, 160, [](int i, int) {
        const int x = i - 8;
        if (x >= 120 && x < 240) return rgb15(kBackdrop);
        return rgb15(map_colour(x));
    }));
}

TEST_F(PpuWide, LatchedAffineReferenceStartsTheWalkAtTheLeftViewEdge) {
    Scene s;
    column_affine_bg(s);
    s.reg16(0x22, 64);  // PB: the start point moves a quarter texel right per line
    s.reg32(0x28, 5 * 256);
    gba::GbaPpu ppu;
    ppu.set_view_margins(20, 10, 0, 0);
    for (u32 line = 0; line < 160; ++line) {
        if (line == 30) {
            s.reg32(0x28, 40 * 256);
            ppu.note_affine_reference_write(2, false);
        }
        ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                            s.pal.data());
    }
    ppu.mark_framebuffer_latched();
    EXPECT_TRUE(frame_matches(ppu.presented_frame, 270, 160, [](int i, int y) {
        const int start = y < 30 ? 5 * 256 + 64 * y : 40 * 256 + 64 * (y - 30);
        const int tx = ((start >> 8) + i - 20) & 127;
        return rgb15(column_colour(tx >> 3));
    }));
}

}  // namespace
