/*
 * Checks the on-screen pad in its three stages: compute_pad_layout turns the screen geometry into
 * control positions, pad_buttons_at and pad_toggle_hit turn a point into buttons, and
 * draw_touch_pad paints the layout for a given state. Sizes are defined in millimetres and
 * multiplied by the pixel density, so the expected values are written as millimetres times kS. Hit
 * testing and drawing take the finished layout as input, which lets the tests reuse one landscape
 * geometry for both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/touch_pad.h"

using namespace corvane;

namespace {

constexpr float kS = 4.0f;  // px per mm

// The 960 x 640 picture at (160, 40) leaves 160 pixels free on the left and on the right, and 40
// above and below.
PadGeometry landscape() {
    PadGeometry g;
    g.px_per_mm = kS;
    g.drawable_w = 1280;
    g.drawable_h = 720;
    g.game_x = 160;
    g.game_y = 40;
    g.game_w = 960;
    g.game_h = 640;
    return g;
}

// The picture fills the width and starts at the top, so height - game_h is the room below it.
PadGeometry portrait(float width_mm, int32_t game_h, int32_t height) {
    PadGeometry g;
    g.px_per_mm = kS;
    g.drawable_w = static_cast<int32_t>(width_mm * kS);
    g.drawable_h = height;
    g.game_w = g.drawable_w;
    g.game_h = game_h;
    return g;
}

// Records what is drawn, colour by colour.
struct RecordingOverlay : HostOverlay {
    std::vector<OverlayColor> fills;  // rectangles and circles, in order
    int strokes = 0;
    int32_t drawable_width() const override { return 0; }
    int32_t drawable_height() const override { return 0; }
    OverlayGameRect game_rect() const override { return {}; }
    int32_t view_width() const override { return 0; }
    int32_t view_height() const override { return 0; }
    float drawable_px_per_mm() const override { return 0; }
    OverlayInsets safe_insets() const override { return {}; }
    uint32_t host_ms() const override { return 0; }
    void to_drawable(float, float, OverlaySpace, float*, float*) const override {}
    void line(float, float, float, float, float, OverlayColor, OverlaySpace) override { ++strokes; }
    void polyline(const OverlayPoint*, uint64_t, float, OverlayColor, OverlaySpace) override {}
    void fill_rect(float, float, float, float, float, OverlayColor c, OverlaySpace) override { fills.push_back(c); }
    void stroke_rect(float, float, float, float, float, float, OverlayColor, OverlaySpace) override { ++strokes; }
    void fill_circle(float, float, float, OverlayColor c, OverlaySpace) override { fills.push_back(c); }
    void stroke_circle(float, float, float, float, OverlayColor, OverlaySpace) override { ++strokes; }
    void arc(float, float, float, float, float, float, OverlayColor, OverlaySpace) override {}
    bool text_supported() const override { return false; }
    void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
    float text_width(const char*, float, OverlaySpace) const override { return 0; }
};

}  // namespace

TEST(TouchPad, ToggleSitsInsideTheSafeCorner) {
    PadLayout p = compute_pad_layout(landscape());
    EXPECT_FLOAT_EQ(p.toggle.w, 8 * kS);
    EXPECT_FLOAT_EQ(p.toggle.h, 5.76f * kS);
    // 3 mm stay free towards both edges: the toggle ends at 1280 - 12 = 1268 and 720 - 12 = 708.
    EXPECT_FLOAT_EQ(p.toggle.x + p.toggle.w, 1280 - 3 * kS);
    EXPECT_FLOAT_EQ(p.toggle.y + p.toggle.h, 720 - 3 * kS);

    PadGeometry g = landscape();
    g.insets[2] = 50;  // right
    g.insets[3] = 30;  // bottom
    p = compute_pad_layout(g);
    EXPECT_FLOAT_EQ(p.toggle.x + p.toggle.w, 1230 - 3 * kS);
    EXPECT_FLOAT_EQ(p.toggle.y + p.toggle.h, 690 - 3 * kS);

    // A toggle dragged beyond the safe area is kept inside it.
    g.toggle_custom = true;
    // The custom position is a fraction of the safe area. 1 puts the right edge at 1280 - 50 =
    // 1230 and 0 puts the top at 0, both without the 3 mm margin of the default place.
    g.toggle_x = 1.0f;
    g.toggle_y = 0.0f;
    p = compute_pad_layout(g);
    EXPECT_FLOAT_EQ(p.toggle.x + p.toggle.w, 1230);
    EXPECT_FLOAT_EQ(p.toggle.y, 0);
}

TEST(TouchPad, PortraitScaleFollowsWidthAndRoomBelow) {
    // The scale k is the smaller of width / 63.95 mm and room below / 50 mm, held between 0.65 and
    // 1 in these cases. 30 mm of width would give 0.47 and is raised to 0.65; (320 - 160) / 4 = 40
    // mm of room gives 40 / 50 = 0.8; 100 mm of width is capped at 1.
    const struct {
        const char* what;
        PadGeometry g;
        float k;
    } cases[] = {
        {"60 mm wide, plenty below", portrait(60, 160, 800), 60 / 63.95f},
        {"30 mm wide", portrait(30, 80, 800), 0.65f},
        {"40 mm below", portrait(60, 160, 320), 0.8f},
        {"wide screen", portrait(100, 160, 1200), 1.0f},
    };
    for (const auto& c : cases) {
        const PadLayout p = compute_pad_layout(c.g);
        EXPECT_NEAR(p.dpad_half, 11.5f * c.k * kS, 1e-3) << c.what;
        EXPECT_NEAR(p.a_radius, 6.5f * c.k * kS, 1e-3) << c.what;
    }
    // Less than 50 k mm below the picture: the controls overlap its bottom.
    const PadGeometry g = portrait(60, 300, 400);
    const PadLayout p = compute_pad_layout(g);
    const float k = 60 / 63.95f;
    EXPECT_NEAR(p.l.y, 400 - 50 * k * kS, 1e-3);
    EXPECT_NEAR(p.r.y, p.l.y, 1e-6);
    EXPECT_LT(p.l.y, 300);
    // With room it starts at the picture's bottom.
    EXPECT_FLOAT_EQ(compute_pad_layout(portrait(60, 160, 800)).l.y, 160);
}

TEST(TouchPad, LandscapeControlsCentreInTheSideRoom) {
    const PadLayout p = compute_pad_layout(landscape());
    EXPECT_FLOAT_EQ(p.dpad_x, 80);          // 160 px of room on the left
    // From the bottom up: a 4 mm margin (16), half the cross at 11.5 mm (46) and a further 24
    // pixels.
    EXPECT_FLOAT_EQ(p.dpad_y, 720 - 16 - 46 - 24);
    // The buttons A and B are centred as a pair between the picture's right edge at 1120 and the
    // screen's at 1280.
    EXPECT_FLOAT_EQ((p.a_x + p.b_x) / 2, 1200);
    PadGeometry narrow = landscape();
    // Only 10 pixels remain on each side. Centring would push the controls off the screen, so they
    // stop at the margin and overlap the picture instead.
    narrow.game_x = 10;
    narrow.game_w = 1260;
    const PadLayout q = compute_pad_layout(narrow);
    EXPECT_FLOAT_EQ(q.dpad_x, 16 + 46);     // m + d from the safe edge
    EXPECT_FLOAT_EQ((q.a_x + q.b_x) / 2, 1280 - 16 - 13.975f * kS);
}

TEST(TouchPad, HitTestOfTheCrossButtonsAndRectangles) {
    const PadLayout p = compute_pad_layout(landscape());
    // With d = 46 the dead zone z is 8.28 pixels, and the cross can be hit up to 1.35 x 46 = 62.1
    // from its centre, beyond what is drawn.
    const float d = p.dpad_half, z = 0.18f * d;
    const float cx = p.dpad_x, cy = p.dpad_y;
    // The larger offset decides the direction on the cross, and a tie goes to the vertical one, so
    // one point gives a single direction. Round buttons reach 1.3 times their radius, 33.8 pixels
    // for A, and rectangles 2 mm or 8 pixels past their edges. The pairs 0.01 to either side of a
    // limit pin it down.
    const struct {
        const char* what;
        float x, y;
        uint16_t bits;
    } cases[] = {
        {"cross centre", cx, cy, 0},
        {"inside the dead zone", cx + z * 0.9f, cy, 0},
        {"right", cx + 2 * z, cy + z, kPadRight},
        {"left", cx - d, cy, kPadLeft},
        {"diagonal goes vertical", cx + 20, cy + 20, kPadDown},
        {"diagonal up", cx - 20, cy - 20, kPadUp},
        {"cross edge", cx, cy - 1.35f * d + 0.01f, kPadUp},
        {"beyond the cross", cx, cy - 1.35f * d - 0.01f, 0},
        {"A just inside", p.a_x + 1.3f * p.a_radius - 0.01f, p.a_y, kPadA},
        {"A just outside", p.a_x + 1.3f * p.a_radius + 0.01f, p.a_y, 0},
        {"B", p.b_x, p.b_y, kPadB},
        {"L by the slop", p.l.x - 2 * kS + 0.01f, p.l.y, kPadL},
        {"L beyond the slop", p.l.x - 2 * kS - 0.01f, p.l.y, 0},
        {"R", p.r.x + p.r.w, p.r.y + p.r.h, kPadR},
        {"right of select by the slop", p.select.x + p.select.w + 2 * kS, p.select.y, kPadSelect},
        {"between select and start", (p.select.x + p.select.w + p.start.x) / 2, p.start.y, 0},
        {"empty screen", 640, 360, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_buttons_at(p, c.x, c.y, kS), c.bits) << c.what;
    // The toggle takes its slop in pixels from the caller; a distance equal to it still hits.
    EXPECT_TRUE(pad_toggle_hit(p, p.toggle.x - 8, p.toggle.y, 8));
    EXPECT_FALSE(pad_toggle_hit(p, p.toggle.x - 8.5f, p.toggle.y, 8));
}

TEST(TouchPad, DrawsWhatItsStateAsks) {
    const PadLayout p = compute_pad_layout(landscape());
    const OverlayColor held = overlay_rgba(255, 214, 74, 230);

    RecordingOverlay none;
    // A default state asks for neither pad nor toggle, so nothing at all may be drawn.
    draw_touch_pad(none, p, PadDrawState{});
    EXPECT_TRUE(none.fills.empty());
    EXPECT_EQ(none.strokes, 0);

    RecordingOverlay pad;
    PadDrawState st;
    st.draw_pad = true;
    st.px_per_mm = kS;
    st.held = kPadA | kPadUp;
    draw_touch_pad(pad, p, st);
    // Two bars, the held Up arm, A and B, four rectangular buttons.
    EXPECT_EQ(pad.fills.size(), 2u + 1u + 2u + 4u);
    // The two held fills are A and the Up arm. The arm is an extra shape over the bars, so a held
    // direction adds a fill, while a held button only changes its colour.
    EXPECT_EQ(std::count(pad.fills.begin(), pad.fills.end(), held), 2);
    EXPECT_EQ(pad.strokes, 2 + 2 + 4);

    RecordingOverlay toggle;
    st = PadDrawState{};
    st.draw_toggle = true;
    st.toggle_held = true;
    draw_touch_pad(toggle, p, st);
    ASSERT_EQ(toggle.fills.size(), 5u);  // face, cross of two bars, two dots
    // The face comes first because later shapes are painted over it. Its colour here is the one
    // for a held toggle.
    EXPECT_EQ(toggle.fills[0], overlay_rgba(80, 210, 255, 170));
}
