#include <gtest/gtest.h>

#include "gba/ppu/ppu.h"
#include "gba/ppu/widescreen_hooks.h"
#include "gba/snapshot.h"
#include "scene.h"

namespace {

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;
using gba::GbaPpu;

void paint(std::vector<std::uint8_t>& buf, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) buf[i] = static_cast<std::uint8_t>(i * 7 + 3);
}

TEST(PpuSnapshot, RoundTripsTimingAndTheNativePicture) {
    GbaPpu a;
    a.line = 100;
    a.vcount = 100;
    a.dot = 250;
    a.cycle_remainder = 2;
    a.frame_count = 0x123456789ull;
    paint(a.presented_frame, GbaPpu::kNativeFrameBytes);
    a.frame_latched = true;
    SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.data().size(), 115223u);

    GbaPpu b;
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

TEST(PpuSnapshot, ShortPayloadLoadsWhatIsThereAndBlackensThePicture) {
    const std::uint8_t bytes[10] = {5, 0, 0, 0, 9, 0, 0, 0, 0x02, 0x00};
    GbaPpu ppu;
    ppu.frame_count = 77;
    std::fill(ppu.presented_frame.begin(), ppu.presented_frame.end(), 0xAA);
    SnapshotReader r(bytes, sizeof bytes);
    ppu.deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ppu.line, 5u);
    EXPECT_EQ(ppu.dot, 9u);
    EXPECT_EQ(ppu.cycle_remainder, 2u);
    EXPECT_EQ(ppu.frame_count, 0u);
    EXPECT_FALSE(ppu.frame_latched);
    for (std::size_t i = 0; i < GbaPpu::kNativeFrameBytes; ++i) {
        ASSERT_EQ(ppu.presented_frame[i], 0) << i;
    }
}

TEST(PpuSnapshot, CountersOutsideTheFrameAreBroughtIntoRangeAndReported) {
    GbaPpu a;
    SnapshotWriter w;
    a.serialize(w);
    std::vector<std::uint8_t> data = w.data();
    data[0] = 0xE8;  // line 1000
    data[1] = 0x03;
    data[5] = 0x30;                               // dot 0x3000
    for (int i = 8; i < 12; ++i) data[i] = 0xFF;  // a remainder that would take 2^30 dots
    GbaPpu b;
    SnapshotReader r(data);
    b.deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(b.line, 228u);
    EXPECT_EQ(b.vcount, b.line);
    EXPECT_LT(b.dot, 308u);
    EXPECT_LT(b.cycle_remainder, 4u);
    EXPECT_LE(b.cycles_until_next_event(), 1232u);
}

class PpuWideSnapshot : public ppu_test::PpuGlobalsGuard {};

TEST_F(PpuWideSnapshot, SavesOnlyTheNativeAreaAndLoadsItUnlatched) {
    GbaPpu a;
    a.set_view_margins(10, 20, 4, 6);
    const std::uint32_t w = a.view_width();
    for (std::uint32_t y = 0; y < a.view_height(); ++y) {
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
    const std::uint8_t* p = b.working_frame.data() + ((4 + 37) * w + 10 + 50) * 3;
    EXPECT_EQ(p[0], 60);
    EXPECT_EQ(p[1], 41);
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
    EXPECT_EQ(ppu_test::pixel(frame, 256, 0, 80), ppu_test::rgb15(0x03E0));
    EXPECT_EQ(ppu_test::pixel(frame, 256, 255, 80), ppu_test::rgb15(0x03E0));
}

}  // namespace
