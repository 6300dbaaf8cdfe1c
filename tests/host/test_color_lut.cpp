/*
 * Checks the colour conversion from 15-bit colours to RGB bytes, both as table contents and as
 * applied to whole frames. Tests build a table from a screen kind, a darkening value and a target
 * selector, then compare single entries with known bytes or with a formula recomputed here. The
 * frame test relies on those same entries as its reference, so the index layout in the helpers
 * must agree with the one the mapper uses. Raw mode has no table and is checked only through its
 * frame copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/color_lut.h"

using corvane::runtime::ColorLut;
using corvane::runtime::ColorSettings;
using corvane::runtime::ScreenKind;
using corvane::runtime::screen_kind_from_name;

namespace {

// Red takes the low five bits, green the next five and blue the top five: (1, 2, 3) gives 1 + 64 +
// 3072 = 3137. Arguments must be 0 to 31, or they spill into the neighbouring channel.
uint32_t index_of(int r, int g, int b) { return static_cast<uint32_t>(r | g << 5 | b << 10); }

// Needs a table that is not raw, since a raw one holds a null pointer.
std::vector<int> entry(const ColorLut& lut, uint32_t index) {
    const uint8_t* e = lut.table.get() + index * 3;
    return {e[0], e[1], e[2]};
}

// The sRGB transfer of a linear value, as the screen models encode it.
int srgb_byte(double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return v < 0 ? 0 : static_cast<int>(std::min(v, 1.0) * 255 + 0.5);
}

}  // namespace

TEST(ColorLut, ScreenKindNamesAreExactAndCaseSensitive) {
    const struct {
        const char* name;
        bool ok;
        ScreenKind kind;
    } cases[] = {{"raw", true, ScreenKind::Raw},          {"unlit", true, ScreenKind::Unlit},
                 {"frontlit", true, ScreenKind::Frontlit}, {"backlit", true, ScreenKind::Backlit},
                 {"classic", true, ScreenKind::Classic},   {"Raw", false, ScreenKind::Backlit},
                 {"RAW", false, ScreenKind::Backlit},      {"", false, ScreenKind::Backlit},
                 {"raw ", false, ScreenKind::Backlit}};
    for (const auto& c : cases) {
        // The rejected names expect this same starting value, so a failed lookup must not leave
        // another kind in the output.
        ScreenKind out = ScreenKind::Backlit;
        EXPECT_EQ(screen_kind_from_name(c.name, out), c.ok) << c.name;
        EXPECT_EQ(out, c.kind) << c.name;
    }
}

TEST(ColorLut, ClassicModelMatchesItsFormula) {
    const ColorLut lut(ColorSettings{ScreenKind::Classic, -1.0, 0});
    ASSERT_FALSE(lut.raw);
    // Channel sums 305/255, 270/255, 280/255 for white before the 1/2.2 power.
    EXPECT_EQ(entry(lut, index_of(0, 0, 0)), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(lut, index_of(31, 31, 31)), (std::vector<int>{252, 238, 242}));
    // The primaries show the cross-talk of the mix and where each channel sits in the index.
    EXPECT_EQ(entry(lut, index_of(31, 0, 0)), (std::vector<int>{232, 53, 111}));
    // Red here is cross-talk alone: 232 x (50/255)^(1/2.2) = 111, where 232 is what a channel sum
    // of 1 yields.
    EXPECT_EQ(entry(lut, index_of(0, 31, 0)), (std::vector<int>{111, 222, 53}));
    EXPECT_EQ(entry(lut, index_of(0, 0, 31)), (std::vector<int>{0, 88, 217}));
    EXPECT_EQ(entry(lut, index_of(16, 16, 16)), (std::vector<int>{76, 72, 73}));
}

TEST(ColorLut, ScreenModelsFollowTheirTransferOnTheGreyAxis) {
    // All primaries share the D65 white point, so a grey stays grey and each
    // level is lift + (1 - lift) * min(1, (q/31)^gamma * scale) through sRGB.
    const struct {
        ScreenKind kind;
        // A negative value selects the model's own darkening, 0.7 for Unlit, 0.15 for Frontlit and
        // 0 for Backlit; gamma is 2.2 + 1.6 times the result.
        double darken;
        double gamma, lift, scale;
    } cases[] = {
        {ScreenKind::Unlit, -1.0, 2.2 + 1.6 * 0.7, 0.055, 0.91},
        {ScreenKind::Frontlit, -1.0, 2.2 + 1.6 * 0.15, 0.03, 0.91},
        {ScreenKind::Backlit, -1.0, 2.2, 0.002, 0.935},
        {ScreenKind::Unlit, 0.3, 2.2 + 1.6 * 0.3, 0.055, 0.91},
        {ScreenKind::Frontlit, 5.0, 2.2 + 1.6, 0.03, 0.91},  // darken caps at 1
    };
    for (const auto& c : cases) {
        const ColorLut lut(ColorSettings{c.kind, c.darken, 0});
        for (int q = 0; q < 32; ++q) {
            const double lin = std::min(1.0, std::pow(q / 31.0, c.gamma) * c.scale);
            // Lift raises black without pushing white past 1: Unlit at level 31 gives 0.91 x 0.945
            // + 0.055 = 0.915, which encodes to 245.
            const int want = srgb_byte(lin * (1 - c.lift) + c.lift);
            const std::vector<int> got = entry(lut, index_of(q, q, q));
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(got[ch], want, 1) << static_cast<int>(c.kind) << " level " << q;
        }
    }
    // At level 0 only the lift remains, so these bytes are exact: 0.055 encodes to 66, while
    // Backlit's 0.002 falls on the linear part of the curve, 12.92 x 0.002 x 255 = 6.6, rounded to
    // 7.
    EXPECT_EQ(entry(ColorLut({ScreenKind::Unlit, -1.0, 0}), 0), (std::vector<int>{66, 66, 66}));
    EXPECT_EQ(entry(ColorLut({ScreenKind::Frontlit, -1.0, 0}), 0), (std::vector<int>{48, 48, 48}));
    EXPECT_EQ(entry(ColorLut({ScreenKind::Backlit, -1.0, 0}), 0), (std::vector<int>{7, 7, 7}));
}

TEST(ColorLut, WideGamutTargetIsLessSaturated) {
    const ColorLut srgb({ScreenKind::Backlit, -1.0, 0});
    const ColorLut p3({ScreenKind::Backlit, -1.0, 1});
    EXPECT_NE(std::memcmp(srgb.table.get(), p3.table.get(), ColorLut::kEntries * 3), 0);
    for (const uint32_t i : {index_of(31, 0, 0), index_of(0, 31, 0), index_of(0, 0, 31)}) {
        const auto a = entry(srgb, i), b = entry(p3, i);
        // The gap between the largest and smallest channel stands for saturation; a grey would
        // give 0 for either target.
        const int spread_srgb = *std::max_element(a.begin(), a.end()) - *std::min_element(a.begin(), a.end());
        const int spread_p3 = *std::max_element(b.begin(), b.end()) - *std::min_element(b.begin(), b.end());
        EXPECT_LT(spread_p3, spread_srgb) << i;
    }
}

TEST(ColorLut, MapsFramesByTheTopFiveBitsInPlaceOrNot) {
    std::vector<uint8_t> frame(16 * 9 * 3);
    // The odd multiplier varies the low three bits too, so the raw copy shows they survive, while
    // the table lookup must drop them. The first pixel (11, 48, 85) becomes levels (1, 6, 10),
    // index 10433.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + 11);

    const ColorLut raw({ScreenKind::Raw, -1.0, 0});
    EXPECT_TRUE(raw.raw);
    EXPECT_EQ(raw.table, nullptr);
    std::vector<uint8_t> copy(frame.size());
    raw.map_rgb888(frame.data(), copy.data(), 16, 9);
    EXPECT_EQ(copy, frame);

    const ColorLut lut({ScreenKind::Frontlit, -1.0, 0});
    std::vector<uint8_t> out(frame.size());
    lut.map_rgb888(frame.data(), out.data(), 16, 9);
    for (size_t p = 0; p < frame.size(); p += 3) {
        const uint32_t i = index_of(frame[p] >> 3, frame[p + 1] >> 3, frame[p + 2] >> 3);
        ASSERT_EQ((std::vector<int>{out[p], out[p + 1], out[p + 2]}), entry(lut, i)) << p;
    }
    // With source and destination the same, a pixel's three bytes must all be read before the
    // first is written, or the index would mix in converted values.
    std::vector<uint8_t> in_place = frame;
    lut.map_rgb888(in_place.data(), in_place.data(), 16, 9);
    EXPECT_EQ(in_place, out);

    // A zero width must write nothing, even with a nonzero height.
    std::vector<uint8_t> untouched = frame;
    lut.map_rgb888(frame.data(), untouched.data(), 0, 9);
    EXPECT_EQ(untouched, frame);
}
