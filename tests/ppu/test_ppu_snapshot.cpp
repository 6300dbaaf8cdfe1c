/*
 * Checks that a PPU's state survives a save and a load, and that a bad body is turned away without
 * touching the PPU it was meant for. A scene travels from one GbaPpu through a SnapshotWriter into
 * bytes, then through a SnapshotReader into a second GbaPpu that was first given different
 * contents, so leftovers show up. The body is a 23-byte header followed by the 240 x 160 picture
 * at three bytes a pixel. The widened cases use the same layout, so margins have to be left out on
 * saving and rebuilt by rendering after a load.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gba/ppu/ppu.h"
#include "gba/ppu/widescreen_hooks.h"
#include "gba/snapshot.h"
#include "scene.h"
#include "support/snapshot_check.h"

namespace {

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;
using gba::GbaPpu;
using snapshot_test::body_of;
using snapshot_test::cut;
using snapshot_test::field_cuts;
using snapshot_test::patched;
using snapshot_test::refused_unchanged;

// The byte pattern repeats only after 256 steps because 7 is odd, so a picture shifted by a few
// bytes or pixels no longer compares equal. Index 0 gives 3, 1 gives 10, and 37 wraps to 6. The
// buffer must already hold count bytes.
void paint(std::vector<std::uint8_t>& buf, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) buf[i] = static_cast<std::uint8_t>(i * 7 + 3);
}

TEST(PpuSnapshot, RoundTripsTimingAndTheNativePicture) {
    GbaPpu a;
    // Line and vcount have to agree and the dot has to lie inside a line, or the load below would
    // be refused.
    a.line = 100;
    a.vcount = 100;
    a.dot = 250;
    a.cycle_remainder = 2;
    // Wider than 32 bits, so a counter cut to its low half would fail the comparison.
    a.frame_count = 0x123456789ull;
    paint(a.presented_frame, GbaPpu::kNativeFrameBytes);
    a.frame_latched = true;
    SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.data().size(), 115223u);

    GbaPpu b;
    // Set beforehand so that the load has a stale affine reference to invalidate.
    b.affine_ref[0].x_valid = 1;
    SnapshotReader r(w.data());
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(b.line, 100u);
    EXPECT_EQ(b.vcount, 100u);
    EXPECT_EQ(b.dot, 250u);
    EXPECT_EQ(b.cycle_remainder, 2u);
    EXPECT_EQ(b.frame_count, 0x123456789ull);
    EXPECT_TRUE(b.frame_latched);
    EXPECT_EQ(b.affine_ref[0].x_valid, 0);
    EXPECT_TRUE(std::equal(a.presented_frame.begin(),
                           a.presented_frame.begin() + GbaPpu::kNativeFrameBytes,
                           b.presented_frame.begin()));
    EXPECT_TRUE(std::equal(b.presented_frame.begin(),
                           b.presented_frame.begin() + GbaPpu::kNativeFrameBytes,
                           b.working_frame.begin()));
}

TEST(PpuSnapshot, ShortOrImpossibleBodiesAreRefusedUnchanged) {
    GbaPpu a;
    a.line = 100;
    a.vcount = 100;
    a.dot = 250;
    paint(a.presented_frame, GbaPpu::kNativeFrameBytes);
    const auto good = body_of(a);

    GbaPpu b;
    b.line = b.vcount = 7;
    b.frame_count = 77;
    b.affine_ref[1].y_valid = 1;
    std::fill(b.presented_frame.begin(), b.presented_frame.end(), 0xAA);
    std::fill(b.working_frame.begin(), b.working_frame.end(), 0xBB);
    // Besides the refusal itself, this looks at two things a successful load overwrites: the
    // affine valid flag, which it clears, and the working frame.
    auto check = [&](const std::vector<std::uint8_t>& body, const char* reason) {
        EXPECT_TRUE(refused_unchanged(b, body, reason)) << reason;
        EXPECT_EQ(b.affine_ref[1].y_valid, 1);
        EXPECT_EQ(std::count(b.working_frame.begin(), b.working_frame.end(), 0xBB),
                  static_cast<std::ptrdiff_t>(b.working_frame.size()));
    };
    // The field widths in stored order: line, dot, remainder, vcount, frame count, latch flag,
    // picture. The first six add up to 23.
    for (std::size_t n : field_cuts(0, {4, 4, 4, 2, 8, 1, GbaPpu::kNativeFrameBytes}))
        check(cut(good, n), "PPU0: body ends before its 115223 bytes");
    // Counters past the frame would never wrap; a VCOUNT other than the line
    // would read a row the renderer does not draw.
    check(patched(patched(good, 0, 228, 4), 12, 228, 2), "line 228, dot 250, remainder 0 outside");
    // Dot follows the 4-byte line, hence offset 4; 0x3000 is the 12288 of the message.
    check(patched(good, 4, 0x3000, 4), "dot 12288");
    check(patched(good, 8, 0xFFFFFFFF, 4), "remainder 4294967295");
    // Line stays 100, so only the disagreement can cause this refusal.
    check(patched(good, 12, 101, 2), "vcount 101 differs from line 100");
}

class PpuWideSnapshot : public ppu_test::PpuGlobalsGuard {};

TEST_F(PpuWideSnapshot, SavesOnlyTheNativeAreaAndLoadsItUnlatched) {
    GbaPpu a;
    a.set_view_margins(10, 20, 4, 6);
    const std::uint32_t w = a.view_width();
    for (std::uint32_t y = 0; y < a.view_height(); ++y) {
        // Each pixel records its own view position. Columns from 256 wrap to 0, but those lie in
        // the right margin; native columns 10 to 249 keep their exact value.
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = a.presented_frame.data() + (y * w + x) * 3;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 9;
        }
    }
    a.frame_latched = true;
    SnapshotWriter out;
    a.serialize(out);
    ASSERT_EQ(out.data().size(), 115223u);
    // First stored pixel is view pixel (10, 4).
    EXPECT_EQ(out.data()[23], 10);
    EXPECT_EQ(out.data()[24], 4);

    GbaPpu b;
    b.set_view_margins(10, 20, 4, 6);
    std::fill(b.presented_frame.begin(), b.presented_frame.end(), 0x55);
    b.frame_latched = true;
    g_ws_pillarbox = 1;
    g_ws_pillarbox_left = 1;
    g_ws_pillarbox_right = 1;
    SnapshotReader r(out.data());
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(b.frame_latched);
    EXPECT_EQ(b.presented_frame[0], 0x55);
    // Native pixel (50, 37) lies at view column 10 + 50 = 60 and row 4 + 37 = 41, the values
    // painted there before saving.
    const std::uint8_t* p = b.working_frame.data() + ((4 + 37) * w + 10 + 50) * 3;
    EXPECT_EQ(p[0], 60);
    EXPECT_EQ(p[1], 41);
    // Saved again before the next frame, the state keeps the loaded picture
    // (only the latch flag differs: the widened view is rendered afresh).
    const auto again = body_of(b);
    EXPECT_TRUE(std::equal(again.begin() + 23, again.end(), out.data().begin() + 23));
    // No flag left over from before the load blanks the margins afterwards.
    EXPECT_EQ(g_ws_pillarbox, 0);
    EXPECT_EQ(g_ws_pillarbox_left, 0);
    EXPECT_EQ(g_ws_pillarbox_right, 0);
}

TEST_F(PpuWideSnapshot, MarginsShowTheBackgroundAfterALoadWithoutAuthoredLayers) {
    ppu_test::Scene s;
    s.dispcnt = 0x0100;     // mode 0, BG0
    s.reg16(0x08, 0x0100);  // screen base block 1, char base 0
    s.bg_color(1, 0x03E0);
    s.tile4_solid(32, 1);
    // Block 1 starts at 0x800, and filling all 1024 entries with tile 1 makes BG0 one solid
    // colour, whichever map column a margin pixel reads.
    for (int i = 0; i < 1024; ++i) s.vram16(0x800 + i * 2, 1);

    GbaPpu a;
    a.set_view_margins(8, 8, 0, 0);
    SnapshotWriter out;
    a.serialize(out);
    GbaPpu b;
    b.set_view_margins(8, 8, 0, 0);
    SnapshotReader r(out.data());
    b.deserialize(r);
    const auto frame = s.render(b);
    // The view is 8 + 240 + 8 = 256 pixels wide, so columns 0 and 255 are the outermost margin
    // pixels.
    EXPECT_EQ(ppu_test::pixel(frame, 256, 0, 80), ppu_test::rgb15(0x03E0));
    EXPECT_EQ(ppu_test::pixel(frame, 256, 255, 80), ppu_test::rgb15(0x03E0));
}

}  // namespace
