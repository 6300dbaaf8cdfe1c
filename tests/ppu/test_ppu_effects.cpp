/*
 * Checks windows and colour effects against pixel values worked out by hand. A test fills in a
 * Scene with palette, layers, sprites and registers, renders a native frame and compares it with a
 * function of column and row, or with single pixels. Register values are written raw: a window
 * edge register holds its first column or line in the high byte and its exclusive end in the low
 * byte. Display control is mostly changed with OR, because solid_bg has already switched its
 * background on there.
 */
#include <gtest/gtest.h>

#include "scene.h"

namespace {

using namespace ppu_test;

constexpr u16 kBackdrop = 0x294A;

// Full-screen solid text background n in colour `colour` at priority `prio`.
void solid_bg(Scene& s, int n, u16 colour, u16 prio = 0) {
    // Background n takes palette entry 1 + n, so solid layers can be stacked without sharing a
    // colour, and entry 0 stays free for the backdrop.
    s.bg_color(static_cast<u32>(1 + n), colour);
    s.solid_text_bg(n, prio, static_cast<u8>(1 + n));
}

struct Span {
    int lo, hi;
    bool has(int v) const { return v >= lo && v < hi; }
};

TEST(PpuWindows, Win0EdgesIncludingInvertedAndOversizedOnes) {
    struct {
        const char* name;
        u16 winh, winv;
        Span cols, rows;
    } cases[] = {
        {"oversized right and bottom edges run to the screen edge",
         0x10F8,
         0x20FF,
         {16, 240},
         {32, 160}},
        {"bottom above top stays open to the last line, never wraps",
         0x1020,
         0x5010,
         {16, 32},
         {80, 160}},
        {"right left of left runs to the right edge", 0x8040, 0x0010, {128, 240}, {0, 16}},
        {"empty when left equals right", 0x3030, 0x00A0, {0, 0}, {0, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.bg_color(0, kBackdrop);
        solid_bg(s, 0, 0x001F);
        s.dispcnt |= 0x2000;
        s.reg16(0x40, c.winh);
        s.reg16(0x44, c.winv);
        s.reg16(0x48, 0x0001);  // inside: BG0
        s.reg16(0x4A, 0x0000);  // outside: nothing
        EXPECT_TRUE(native_matches(s.render_native(), [&](int x, int y) {
            return rgb15(c.cols.has(x) && c.rows.has(y) ? 0x001F : kBackdrop);
        }));
    }
}

TEST(PpuWindows, Win0WinsTheOverlapAndNoWindowMeansEverythingShows) {
    Scene s;
    s.bg_color(0, kBackdrop);
    solid_bg(s, 0, 0x001F, 1);
    solid_bg(s, 1, 0x03E0, 0);  // in front wherever it is allowed
    s.reg16(0x40, 0x0050);      // WIN0 columns 0..79
    s.reg16(0x42, 0x28A0);      // WIN1 columns 40..159
    s.reg16(0x44, 0x00A0);
    s.reg16(0x46, 0x00A0);
    s.reg16(0x48, 0x0201);  // WIN0: BG0, WIN1: BG1
    s.reg16(0x4A, 0x0000);
    {
        SCOPED_TRACE("no window enabled");
        EXPECT_TRUE(native_matches(s.render_native(), [](int, int) { return rgb15(0x03E0); }));
    }
    s.dispcnt |= 0x6000;
    // Columns 40 to 79 lie in both windows. Column 60 must show BG0 although BG1 has the better
    // priority, because WIN0's layer mask is the one that counts there.
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int) {
        if (x < 80) return rgb15(0x001F);
        if (x < 160) return rgb15(0x03E0);
        return rgb15(kBackdrop);
    }));
}

// The expected values fit (top * EVA + bottom * EVB + 8) / 16, clamped: 31 * 8 + 8 is 256, which
// gives 16 and not 15. Green is worked on with bit 15 as an extra lowest bit, so green 1 counts as
// 3 with it and 2 without. At EVA 8 these become 2 and 1, and dropping the extra bit leaves 1 and
// 0.
TEST(PpuEffects, AlphaBlendFollowsTheFormula) {
    struct {
        const char* name;
        u16 top, bottom, bldcnt, bldalpha;
        Rgb expect;
    } cases[] = {
        {"half and half", 0x001F, 0x7C00, 0x0241, 0x0808, rgb5(16, 0, 16)},
        {"white plus white clamps", 0x7FFF, 0x7FFF, 0x0241, 0x1010, kWhite},
        {"EVA 31 acts as 16", 0x0C63, 0x7FFF, 0x0241, 0x001F, rgb15(0x0C63)},
        {"green keeps bit 15", 0x8020, 0x0000, 0x0241, 0x0008, rgb5(0, 1, 0)},
        {"green without bit 15", 0x0020, 0x0000, 0x0241, 0x0008, rgb5(0, 0, 0)},
        {"bottom not a second target", 0x001F, 0x7C00, 0x0041, 0x0808, rgb15(0x001F)},
        {"top not a first target", 0x001F, 0x7C00, 0x0240, 0x0808, rgb15(0x001F)},
        {"effect 0 does not blend backgrounds", 0x001F, 0x7C00, 0x0201, 0x0808, rgb15(0x001F)},
        {"backdrop as the lower layer", 0x001F, 0x7C00, 0x2041, 0x0808, rgb5(16, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.bg_color(0, 0x0000);
        solid_bg(s, 0, c.top, 0);
        // Bit 13 makes the backdrop the second target. BG1 has to stay off in that case, or it
        // would lie between BG0 and the backdrop.
        if (!(c.bldcnt & 0x2000)) solid_bg(s, 1, c.bottom, 1);
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, c.bldalpha);
        EXPECT_TRUE(native_matches(s.render_native(), [&](int, int) { return c.expect; }));
    }
}

// Brightening moves a channel toward its maximum and darkening toward zero, by EVY sixteenths with
// rounding. Red 30 brightened by 8 gains (1 * 8 + 8) / 16 = 1, and the empty blue beside it gains
// (31 * 8 + 8) / 16 = 16.
TEST(PpuEffects, BrightenAndDarken) {
    struct {
        const char* name;
        u16 colour, effect, evy;
        Rgb expect;
    } cases[] = {
        {"brighten 16 is white", 0x1234, 2, 16, kWhite},
        {"darken 16 is black", 0x7FFF, 3, 16, kBlack},
        {"darken red 1 by 8 keeps it", 0x0001, 3, 8, rgb5(1, 0, 0)},
        {"brighten red 30 by 8 reaches 31", 0x001E, 2, 8, rgb5(31, 16, 16)},
        {"darken green 1 with bit 15", 0x8020, 3, 8, rgb5(0, 1, 0)},
        {"darken green 1 without bit 15", 0x0020, 3, 8, rgb5(0, 0, 0)},
        // Darkening works on the 15-bit colour, not on the 8-bit expansion: white
        // halves to 16 in red and blue but to 15 in green (6-bit green), and each
        // channel rounds on its own (13, 11, 7 by 5 gives 9, 7, 5, never 8 or 4).
        {"darken white by 8", 0x7FFF, 3, 8, rgb5(16, 15, 16)},
        {"darken by 5 rounds each channel", 0x1D6D, 3, 5, rgb5(9, 7, 5)},
        {"evy 0 changes nothing", 0x1234, 2, 0, rgb15(0x1234)},
        {"evy above 16 acts as 16", 0x1234, 2, 31, kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.bg_color(0, c.colour);
        s.reg16(0x50, static_cast<u16>(0x20 | (c.effect << 6)));
        s.reg16(0x54, c.evy);
        EXPECT_TRUE(native_matches(s.render_native(), [&](int, int) { return c.expect; }));
    }
}

TEST(PpuEffects, WindowEffectBitGatesColourEffects) {
    Scene s;
    s.bg_color(0, 0x7FFF);
    // Plain assignment leaves the layers off. The whole screen is backdrop, which window masks do
    // not hide, so the two sides can differ only through the effect bit.
    s.dispcnt = 0x2000;
    s.reg16(0x40, 0x0078);  // WIN0 columns 0..119
    s.reg16(0x44, 0x00A0);
    s.reg16(0x48, 0x0000);  // inside: no effects
    s.reg16(0x4A, 0x0020);  // outside: effects
    s.reg16(0x50, 0x00E0);  // darken the backdrop
    s.reg16(0x54, 16);
    EXPECT_TRUE(
        native_matches(s.render_native(), [](int x, int) { return x < 120 ? kWhite : kBlack; }));
}

TEST(PpuEffects, SemiTransparentSprites) {
    struct {
        const char* name;
        u16 bldcnt;
        bool semi;
        bool over_sprite;
        Rgb expect;
    } cases[] = {
        {"semi-transparent blends with effect 0", 0x0200, true, false, rgb5(16, 0, 16)},
        {"semi-transparent blends under brighten too", 0x0280, true, false, rgb5(16, 0, 16)},
        {"normal sprite with OBJ first-target bit is not blended", 0x0250, false, false,
         rgb5(31, 0, 0)},
        {"semi-transparent over a sprite is not blended", 0x1200, true, true, rgb5(31, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.bg_color(0, 0);
        solid_bg(s, 1, 0x7C00, 3);
        s.obj_color(1, 0x001F);
        s.obj_color(2, 0x03E0);
        // Sprite tiles start at 0x10000 and take 32 bytes at 4 bits per pixel, so tile 0 becomes
        // solid colour 1 and tile 1 solid colour 2.
        std::fill(s.vram.begin() + 0x10000, s.vram.begin() + 0x10020, 0x11);
        std::fill(s.vram.begin() + 0x10020, s.vram.begin() + 0x10040, 0x22);
        s.dispcnt |= 0x1000;
        s.sprite(0, static_cast<u16>(50 | (c.semi ? 0x0400 : 0)), 50, 0);
        if (c.over_sprite) s.sprite(1, 50, 50, 1);
        s.reg16(0x50, c.bldcnt);
        s.reg16(0x52, 0x0808);
        const auto frame = s.render_native();
        EXPECT_EQ(pixel(frame, 240, 53, 53), c.expect);
        EXPECT_EQ(pixel(frame, 240, 60, 53), rgb15(0x7C00));
    }
}

TEST(PpuWindows, ObjWindowYieldsToWin0AndWin1) {
    Scene s;
    s.bg_color(0, kBackdrop);
    solid_bg(s, 0, 0x001F);
    solid_bg(s, 1, 0x03E0, 1);
    std::fill(s.vram.begin() + 0x10000, s.vram.end(), 0x11);
    s.dispcnt |= 0xF040;  // sprites (1D), WIN0, WIN1, OBJ window
    // OBJ-window sprites: 16 x 32 at (0, 0) and 64 x 64 at (60, 100).
    s.sprite(0, 0x0800 | 0x8000, 0x8000, 0);
    s.sprite(1, 0x0800 | 100, 0xC000 | 60, 0);
    s.reg16(0x40, 0x0008);  // WIN0 columns 0..7
    s.reg16(0x44, 0x0010);  // lines 0..15
    s.reg16(0x42, 0x5078);  // WIN1 columns 80..119
    s.reg16(0x46, 0x7090);  // lines 112..143
    s.reg16(0x48, 0x0202);  // WIN0 and WIN1: BG1
    s.reg16(0x4A, 0x0100);  // OBJ window: BG0; outside: nothing
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        if (x < 8 && y < 16) return rgb15(0x03E0);
        if (x >= 80 && x < 120 && y >= 112 && y < 144) return rgb15(0x03E0);
        const bool obj = (x < 16 && y < 32) || (x >= 60 && x < 124 && y >= 100 && y < 164);
        return rgb15(obj ? 0x001F : kBackdrop);
    }));
}

TEST(PpuEffects, OnlyTheLayerDirectlyBehindCanBeTheLowerTarget) {
    struct {
        const char* name;
        u16 bldcnt;
        Rgb expect;
    } cases[] = {
        {"BG1 behind is not a target, BG2 deeper is", 0x0401, rgb15(0x001F)},
        {"BG1 behind is a target", 0x0201, rgb5(31, 16, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.bg_color(0, 0);
        solid_bg(s, 0, 0x001F, 0);
        solid_bg(s, 1, 0x0200, 1);  // green 16
        solid_bg(s, 2, 0x7C00, 2);
        s.reg16(0x50, static_cast<u16>(c.bldcnt | 0x40));
        // Both weights are 16, so a blend is a plain sum and red 31 over green 16 keeps both. If
        // the search went past BG1 to BG2, blue would show up in the first case.
        s.reg16(0x52, 0x1010);
        EXPECT_TRUE(native_matches(s.render_native(), [&](int, int) { return c.expect; }));
    }
}

TEST(PpuEffects, BrightnessChangesFirstTargetsOnly) {
    Scene s;
    s.bg_color(0, 0x0000);
    solid_bg(s, 0, 0x0010);
    s.reg16(0x40, 0x0078);  // WIN0 columns 0..119 allow BG0; elsewhere only the backdrop
    s.reg16(0x44, 0x00A0);
    // Both masks allow effects (bit 5), and the inner one also allows BG0. BG0 therefore stays
    // unchanged for want of its first-target bit, not because a window blocks the effect.
    s.reg16(0x48, 0x0021);
    s.reg16(0x4A, 0x0020);
    s.dispcnt |= 0x2000;
    s.reg16(0x50, 0x0020 | 0x0080);  // brighten the backdrop only
    s.reg16(0x54, 8);
    EXPECT_TRUE(native_matches(
        s.render_native(), [](int x, int) { return x < 120 ? rgb15(0x0010) : rgb5(16, 16, 16); }));
}

}  // namespace
