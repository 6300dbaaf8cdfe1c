/*
 * Checks the foreign presentation layers: moving, scaling and hiding sprites around a focus point,
 * a weighted screen overlay, and a picture that replaces the backgrounds. Validation and most of
 * the sprite transform are called directly; the rest is judged from rendered native frames. The
 * setters keep the address they are given, so a test installs a record once, edits it in place and
 * expects the next call or frame to follow. The record and its arrays must outlive those calls.
 */
#include <gtest/gtest.h>

#include "scene.h"

namespace {

using namespace ppu_test;
namespace fp = gba::foreign_presentation_internal;

constexpr u16 kBackdrop = 0x294A;

GbaForeignObjFocusTransform base_focus() {
    GbaForeignObjFocusTransform f{};
    f.kind = 9;
    f.source_center_x = 110;
    f.source_center_y = 70;
    f.target_center_x = 50;
    f.target_center_y = 40;
    f.half_width = 20;
    f.half_height = 20;
    return f;
}

TEST(PpuForeign, FocusValidation) {
    struct {
        const char* name;
        void (*edit)(GbaForeignObjFocusTransform&);
        bool valid;
    } cases[] = {
        {"plain move", [](GbaForeignObjFocusTransform&) {}, true},
        {"kind 8", [](GbaForeignObjFocusTransform& f) { f.kind = 8; }, false},
        {"scale 300",
         [](GbaForeignObjFocusTransform& f) {
             // The range is filled in so that the scale is the one thing left to reject.
             f.flags = 4;
             f.tile_count0 = 1;
             f.scale = 300;
         },
         false},
        {"scale without tile ranges", [](GbaForeignObjFocusTransform& f) { f.scale = 192; }, false},
        {"scale 128 with ranges",
         [](GbaForeignObjFocusTransform& f) {
             f.flags = 4;
             f.tile_count0 = 1;
             f.scale = 128;
         },
         true},
        {"empty first range", [](GbaForeignObjFocusTransform& f) { f.flags = 4; }, false},
        {"range past tile 1023",
         [](GbaForeignObjFocusTransform& f) {
             f.flags = 4;
             f.tile_start0 = 1000;
             // 1000 + 25 makes the range end at tile 1024, one past the last.
             f.tile_count0 = 25;
         },
         false},
        {"flag bit 6", [](GbaForeignObjFocusTransform& f) { f.flags = 0x40; }, false},
        {"sprite mask without ranges", [](GbaForeignObjFocusTransform& f) { f.flags = 0x20; },
         false},
        {"half width 241", [](GbaForeignObjFocusTransform& f) { f.half_width = 241; }, false},
        {"reserved field set", [](GbaForeignObjFocusTransform& f) { f.reserved1 = 1; }, false},
        {"no rects but dst_w 5", [](GbaForeignObjFocusTransform& f) { f.dst_w = 5; }, false},
        {"rects",
         [](GbaForeignObjFocusTransform& f) {
             f.has_rects = 1;
             f.bg_layers = 1;
             f.src_tile_w = f.src_tile_h = 4;
             f.dst_w = f.dst_h = 8;
         },
         true},
        {"rects without layers",
         [](GbaForeignObjFocusTransform& f) {
             f.has_rects = 1;
             f.src_tile_w = f.src_tile_h = 4;
             f.dst_w = f.dst_h = 8;
         },
         false},
        {"destination past the screen",
         [](GbaForeignObjFocusTransform& f) {
             f.has_rects = 1;
             f.bg_layers = 1;
             f.src_tile_w = f.src_tile_h = 4;
             f.dst_x = 200;
             // 200 + 41 reaches 241, one column more than the screen has.
             f.dst_w = 41;
             f.dst_h = 8;
         },
         false},
    };
    for (const auto& c : cases) {
        GbaForeignObjFocusTransform f = base_focus();
        c.edit(f);
        EXPECT_EQ(gba::valid_foreign_obj_focus(&f), c.valid) << c.name;
    }
    EXPECT_FALSE(gba::valid_foreign_obj_focus(nullptr));
}

class PpuForeignRender : public PpuGlobalsGuard {};

TEST_F(PpuForeignRender, FocusMovesScalesAndHidesSprites) {
    GbaForeignObjFocusTransform f = base_focus();
    fp::set_obj_focus(&f);
    {
        SCOPED_TRACE("flags 0: a sprite with its centre in the box is moved by target - source");
        std::int32_t x = 85, y = 55;  // corner outside, centre (93, 63) inside
        const auto r = gba::apply_foreign_obj_focus(&x, &y, 16, 16, 0, true, 3);
        EXPECT_EQ(r.status, gba::kFocusMoved);
        // A record scale of 0 is reported as 256, which means full size.
        EXPECT_EQ(r.scale, 256);
        EXPECT_EQ(x, 25);
        EXPECT_EQ(y, 25);
        std::int32_t fx = 0, fy = 0;
        EXPECT_EQ(gba::apply_foreign_obj_focus(&fx, &fy, 16, 16, 0, true, 3).status,
                  gba::kFocusUnchanged);
    }
    {
        SCOPED_TRACE("flags 0x24: an unselected sprite without its mask bit is hidden anywhere");
        f.flags = 0x24;
        f.tile_start0 = 500;
        f.tile_count0 = 4;
        // Bit 5 alone is cleared, so of two otherwise equal calls sprite 5 is hidden and sprite 6
        // left alone. Their tile 0 lies outside the range 500 to 503, and (0, 0) is far from the
        // box, so position plays no part.
        f.sprite_mask_lo = ~(1ull << 5);
        std::int32_t x = 0, y = 0;
        EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 0, true, 5).status, gba::kFocusHidden);
        EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, 8, 8, 0, true, 6).status,
                  gba::kFocusUnchanged);
    }
    {
        SCOPED_TRACE("unselected sprites near the box");
        struct {
            std::uint32_t flags;
            std::int32_t x, y, size;
            std::uint32_t status;
        } cases[] = {
            {0x0C, 100, 60, 32, gba::kFocusHidden},     // large and near
            {0x0C, 0, 0, 32, gba::kFocusUnchanged},     // large but far
            {0x0C, 100, 60, 16, gba::kFocusUnchanged},  // near but small
            {0x14, 100, 60, 8, gba::kFocusHidden},      // any size near
            {0x16, 85, 55, 16, gba::kFocusHidden},      // centre counts despite bit 1
            {0x04, 100, 60, 8, gba::kFocusUnchanged},   // no hiding flags
        };
        for (const auto& c : cases) {
            f.flags = c.flags;
            f.tile_start0 = 500;
            f.tile_count0 = 4;
            std::int32_t x = c.x, y = c.y;
            EXPECT_EQ(gba::apply_foreign_obj_focus(&x, &y, c.size, c.size, 0, true, 1).status,
                      c.status)
                << "flags " << c.flags << " at " << c.x << "," << c.y;
        }
    }
    {
        SCOPED_TRACE("flags 0x06, scale 192: a selected 32 x 32 sprite is drawn 24 x 24");
        f.flags = 0x06;
        f.tile_start0 = 0;
        f.tile_count0 = 10;
        // 192 / 256 is three quarters, so 32 pixels become 24. The corner's offset from the source
        // centre is scaled too: -10 * 192 / 256 = -7.5 comes out as -8 on both axes.
        f.scale = 192;
        Scene s;
        s.bg_color(0, kBackdrop);
        s.obj_color(1, 0x7C00);
        std::fill(s.vram.begin() + 0x10000, s.vram.end(), 0x11);
        s.dispcnt = 0x1040;
        s.sprite(0, 60, 100 | 0x8000, 0);
        // x = 50 + q((100 - 110) * 192) = 42, y = 40 + q((60 - 70) * 192) = 32.
        EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
            return rgb15(x >= 42 && x < 66 && y >= 32 && y < 56 ? 0x7C00 : kBackdrop);
        }));
    }
}

TEST_F(PpuForeignRender, ScreenOverlayBlendsByWeight) {
    static const u16 pixels[4] = {0x7C00, 0x7C00, 0x7C00, 0x7C00};
    // 16 replaces the pixel, 0 keeps it, 8 mixes halves ((31 * 8 + 8) / 16 = 16), and 17, past the
    // maximum, keeps it as well.
    static const u8 weights[4] = {16, 0, 8, 17};
    GbaForeignScreenOverlay o{};
    o.kind = 1;
    o.pixels = pixels;
    o.weights = weights;
    o.x = 10;
    o.y = 20;
    o.width = 4;
    o.height = 1;
    o.stride = 4;
    fp::set_screen_overlay(&o);
    Scene s;
    s.bg_color(0, 0x001F);
    auto frame = s.render_native();
    EXPECT_EQ(pixel(frame, 240, 10, 20), rgb15(0x7C00));
    EXPECT_EQ(pixel(frame, 240, 11, 20), rgb15(0x001F));
    EXPECT_EQ(pixel(frame, 240, 12, 20), rgb5(16, 0, 16));
    EXPECT_EQ(pixel(frame, 240, 13, 20), rgb15(0x001F));
    EXPECT_EQ(pixel(frame, 240, 10, 21), rgb15(0x001F));
    // A width above 64 voids the whole overlay. The stride grows along with it, so that the width
    // alone is at fault; further down, a stride of 3 under a width of 4 is the fault. The arrays
    // still hold four entries, so the record must be refused before they are read.
    o.width = 65;
    o.stride = 65;
    frame = s.render_native();
    EXPECT_EQ(pixel(frame, 240, 10, 20), rgb15(0x001F));
    o.width = 4;
    o.stride = 3;
    frame = s.render_native();
    EXPECT_EQ(pixel(frame, 240, 10, 20), rgb15(0x001F));
}

TEST_F(PpuForeignRender, ReplacementBackgroundKeepsSpritesAndKeptTiles) {
    static u16 image[240 * 160];
    // Steps of 37 make neighbouring pixels differ, so a picture shifted by a column or a row would
    // be noticed.
    for (int i = 0; i < 240 * 160; ++i) image[i] = static_cast<u16>((i * 37) & 0x7FFF);
    Scene s;
    s.bg_color(0, kBackdrop);
    s.bg_color(1, 0x03E0);
    s.solid_text_bg(0, 0, 1);
    s.obj_color(1, 0x7C00);
    std::fill(s.vram.begin() + 0x10000, s.vram.end(), 0x11);
    s.dispcnt = 0x1140;
    // With flags 0 the focus could move this sprite, but its centre (204, 104) is outside the box,
    // so it stays at (200, 100).
    s.sprite(0, 100, 200, 0);
    GbaForeignObjFocusTransform f = base_focus();
    f.has_rects = 1;
    f.bg_layers = 1;
    // A background pixel is kept where both rectangles agree. These map tiles cover pixels 16 to
    // 31 by 0 to 15, which contains the whole screen rectangle, so the latter decides the outcome.
    f.src_tile_x = 2;  // map tiles 2..3 across, 0..1 down
    f.src_tile_w = 2;
    f.src_tile_h = 2;
    f.dst_x = 20;  // but only screen columns 20..23 of lines 0..9
    f.dst_w = 4;
    f.dst_h = 10;
    fp::set_obj_focus(&f);
    fp::set_background(image);
    EXPECT_TRUE(native_matches(s.render_native(), [](int x, int y) {
        if (x >= 200 && x < 208 && y >= 100 && y < 108) return rgb15(0x7C00);
        if (x >= 20 && x < 24 && y < 10) return rgb15(0x03E0);
        return rgb15(image[y * 240 + x]);
    }));
}

}  // namespace
