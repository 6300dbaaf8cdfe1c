/*
 * Checks the overlay drawing calls by rendering into memory and reading pixels back. The fixture
 * owns a surface and a software renderer cleared to black, and each test builds its own SdlOverlay
 * on them from a shared geometry. Coordinates come either in view space, which is scaled and
 * shifted into the game rectangle, or in drawable space, which is used as given. Besides pixels,
 * the tests check the overlay's counters of segments and triangles, which start at zero for each
 * new object.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/sdl_overlay.h"

using namespace corvane;

namespace {

// A software renderer on a plain surface: no video driver needed.
class OverlaySurface : public ::testing::Test {
  protected:
    void SetUp() override {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        // Clearing to opaque black gives the pixel checks their baseline: a red value of 0 means
        // that nothing was drawn there.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    void TearDown() override {
        // The renderer draws into the surface, so it has to go first.
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }

    // 240 x 160 shown 4x at (160, 40) in a 1280 x 720 drawable.
    static OverlayGeometry geometry() {
        // The numbers must agree with one another: 240 x 160 at 4x is 960 x 640, and centring that
        // in 1280 x 720 gives (160, 40). The expected pixels in the tests follow from this.
        OverlayGeometry g;
        g.drawable_w = kW;
        g.drawable_h = kH;
        g.layout_x = 160;
        g.layout_y = 40;
        g.layout_w = 960;
        g.layout_h = 640;
        g.integer_scale = 4;
        g.view_w = 240;
        g.view_h = 160;
        g.px_per_mm = 3.78f;
        g.insets[1] = 12;
        g.host_ms = 777;
        return g;
    }

    // Red channel of a drawable pixel.
    int red(int x, int y) {
        uint32_t px = 0;
        const SDL_Rect r{x, y, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_ARGB8888, &px, 4), 0);
        // In ARGB8888 red occupies bits 16 to 23 of the 32-bit pixel.
        return static_cast<int>((px >> 16) & 0xFF);
    }

    static constexpr int kW = 1280, kH = 720;
    static constexpr OverlayColor kRed = overlay_rgba(255, 0, 0, 255);
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

}  // namespace

TEST_F(OverlaySurface, AnswersGeometryAndMapsViewPixels) {
    SdlOverlay o(geometry(), renderer_);
    EXPECT_EQ(o.drawable_width(), kW);
    EXPECT_EQ(o.game_rect().w, 960);
    EXPECT_EQ(o.game_rect().integer_scale, 4);
    EXPECT_EQ(o.view_height(), 160);
    EXPECT_EQ(o.safe_insets().top, 12);
    EXPECT_EQ(o.host_ms(), 777u);
    float x = 0, y = 0;
    // View pixels map as 160 + 120 x 4 = 640 and 40 + 80 x 4 = 360.
    o.to_drawable(120, 80, kOverlayView, &x, &y);
    EXPECT_FLOAT_EQ(x, 640);
    EXPECT_FLOAT_EQ(y, 360);
    // Drawable coordinates come back unchanged, and either the x or y result may be skipped, as
    // the null pointer for y shows.
    o.to_drawable(120, 80, kOverlayDrawable, &x, nullptr);
    EXPECT_FLOAT_EQ(x, 120);
    EXPECT_FALSE(o.text_supported());
    EXPECT_EQ(o.text_width("abc", 12, kOverlayView), 0);
}

TEST_F(OverlaySurface, ViewSpaceLinesScaleTheirThickness) {
    SdlOverlay o(geometry(), renderer_);
    o.line(10, 20, 100, 20, 1, kRed, kOverlayView);  // drawable y 120, 4 px thick
    // Four pixels centred on y = 120 cover rows 118 to 121, so 116 and 123 must stay black.
    EXPECT_EQ(red(300, 118), 255);
    EXPECT_EQ(red(300, 121), 255);
    EXPECT_EQ(red(300, 116), 0);
    EXPECT_EQ(red(300, 123), 0);
    EXPECT_EQ(red(150, 120), 0);  // starts at drawable x 200

    o.line(50, 600, 50, 600, 3, kRed, kOverlayDrawable);  // zero length
    // The count is still 1 from the line above, so a line without length is dropped and not drawn
    // as a dot.
    EXPECT_EQ(o.segments_drawn(), 1u);
    o.line(20, 500, 200, 500, 0.1f, kRed, kOverlayDrawable);  // thin lines are 1 px
    // A 1 px line centred on y = 500 may land in row 499 or 500 depending on rounding. The sum is
    // 255 when exactly one of them is fully lit.
    EXPECT_EQ(red(100, 500) + red(100, 499), 255);
    EXPECT_EQ(red(100, 502), 0);
}

TEST_F(OverlaySurface, NothingInViewSpaceWithoutAGameRect) {
    OverlayGeometry g = geometry();
    // An empty game rectangle leaves view space without a scale. View-space drawing is then
    // dropped and mapped points become 0, overwriting the 1s set below, while drawable space keeps
    // working.
    g.layout_w = 0;
    SdlOverlay o(g, renderer_);
    o.line(10, 10, 100, 100, 2, kRed, kOverlayView);
    EXPECT_EQ(o.segments_drawn(), 0u);
    float x = 1, y = 1;
    o.to_drawable(120, 80, kOverlayView, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    o.line(10, 10, 100, 100, 2, kRed, kOverlayDrawable);
    EXPECT_EQ(o.segments_drawn(), 1u);
}

// Detail grows with the radius but more slowly: from radius 5 to 200, a factor of 40, the disc
// goes from 12 to 64 triangles and the ring from 8 to 96 segments.
TEST_F(OverlaySurface, CirclesAndRingsUseBoundedSegmentCounts) {
    const struct {
        float radius;
        uint64_t triangles, segments;
    } cases[] = {{5, 12, 8}, {40, 32, 40}, {200, 64, 96}};
    for (const auto& c : cases) {
        SdlOverlay o(geometry(), renderer_);
        o.fill_circle(640, 360, c.radius, kRed, kOverlayDrawable);
        o.stroke_circle(640, 360, c.radius, 2, kRed, kOverlayDrawable);
        EXPECT_EQ(o.triangles_drawn(), c.triangles) << c.radius;
        EXPECT_EQ(o.segments_drawn(), c.segments) << c.radius;
    }
    SdlOverlay o(geometry(), renderer_);
    o.fill_circle(60, 40, 10, kRed, kOverlayView);  // centre (400, 200), radius 40
    EXPECT_EQ(red(400, 200), 255);
    EXPECT_EQ(red(435, 200), 255);
    EXPECT_EQ(red(445, 200), 0);
}

TEST_F(OverlaySurface, ArcRunsClockwiseFromTheTop) {
    SdlOverlay o(geometry(), renderer_);
    // Angles are given in turns, with 0 at the top, so 0.25 ends at the right. The point halfway
    // is 640 + 70.7 and 360 - 70.7, about (711, 289).
    o.arc(640, 360, 100, 4, 0.0f, 0.25f, kRed, kOverlayDrawable);
    EXPECT_EQ(red(640, 260), 255);  // top
    EXPECT_EQ(red(738, 358), 255);  // right
    EXPECT_EQ(red(711, 289), 255);  // between them
    EXPECT_EQ(red(540, 360), 0);    // left
    EXPECT_EQ(red(640, 460), 0);    // bottom
}

TEST_F(OverlaySurface, PolylinesFillInteriorJoints) {
    SdlOverlay two(geometry(), renderer_);
    const OverlayPoint pair[] = {{10, 10}, {100, 10}};
    two.polyline(pair, 2, 4, kRed, kOverlayDrawable);
    EXPECT_EQ(two.segments_drawn(), 1u);
    EXPECT_EQ(two.triangles_drawn(), 0u);

    SdlOverlay three(geometry(), renderer_);
    const OverlayPoint bend[] = {{10, 100}, {100, 100}, {100, 200}, {100, 200}};
    three.polyline(bend, 4, 6, kRed, kOverlayDrawable);
    EXPECT_EQ(three.segments_drawn(), 2u);  // the repeated point adds no segment
    // Both inner points get a disc, including the one whose following segment has no length. A
    // disc this small takes 12 triangles, so two make 24.
    EXPECT_EQ(three.triangles_drawn(), 24u);  // two joint discs
    // A single point draws nothing, so the segment count stays at 2.
    three.polyline(bend, 1, 6, kRed, kOverlayDrawable);
    EXPECT_EQ(three.segments_drawn(), 2u);
}

TEST_F(OverlaySurface, RectanglesBlendAndStroke) {
    SdlOverlay o(geometry(), renderer_);
    o.fill_rect(100, 100, 50, 50, 8, overlay_rgba(255, 0, 0, 128), kOverlayDrawable);
    // Half-transparent red over black gives about 128. A value near 192 would mean that pieces of
    // the rounded rectangle overlap here and blend twice.
    EXPECT_NEAR(red(120, 120), 128, 2);
    EXPECT_EQ(red(99, 120), 0);
    o.fill_rect(1, 1, 2, 2, 0, kRed, kOverlayView);  // drawable (164, 44), 8 x 8
    EXPECT_EQ(red(164, 44), 255);
    EXPECT_EQ(red(171, 51), 255);
    EXPECT_EQ(red(173, 53), 0);
    o.stroke_rect(300, 300, 100, 60, 0, 2, kRed, kOverlayDrawable);
    // With a corner radius of 0 the outline is just four lines, and the middle stays unfilled.
    EXPECT_EQ(o.segments_drawn(), 4u);
    EXPECT_EQ(red(350, 300), 255);
    EXPECT_EQ(red(350, 330), 0);
}
