// The overlay surface drawn with SDL's 2D renderer and its triangle-geometry
// call. Supports no text.
#pragma once

#include <cstdint>

#include "host/host_overlay.h"

// The forward declaration is enough for a pointer and keeps SDL's headers out of the files that
// include this one.
struct SDL_Renderer;

namespace corvane {

// What an overlay knows of the window at the moment it is built.
struct OverlayGeometry {
    int32_t drawable_w = 0, drawable_h = 0;
    int32_t layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
    int32_t integer_scale = 0;
    int32_t view_w = 0, view_h = 0;
    // Stays 0 unless the builder of the geometry fills it in.
    float px_per_mm = 0;
    int32_t insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
    uint32_t host_ms = 0;
};

// Answers the overlay's questions about sizes and positions from one stored geometry and leaves
// the drawing calls to a derived class.
class OverlayBase : public HostOverlay {
  public:
    // The geometry is copied, so a later change of the window does not reach an overlay that
    // already exists; a new one has to be built for it.
    explicit OverlayBase(const OverlayGeometry& geometry) : g_(geometry) {}

    int32_t drawable_width() const override { return g_.drawable_w; }
    int32_t drawable_height() const override { return g_.drawable_h; }
    OverlayGameRect game_rect() const override;
    int32_t view_width() const override { return g_.view_w; }
    int32_t view_height() const override { return g_.view_h; }
    float drawable_px_per_mm() const override { return g_.px_per_mm; }
    OverlayInsets safe_insets() const override;
    uint32_t host_ms() const override { return g_.host_ms; }
    void to_drawable(float x, float y, OverlaySpace space, float* out_x,
                     float* out_y) const override;

  protected:
    // True when layout and view are both at least 1x1, which the mapping needs because it divides
    // by the view size.
    bool geometry_valid() const;
    float length_scale() const;  // view pixels -> drawable pixels, horizontal factor

    OverlayGeometry g_;
};

// Draws through the renderer at the moment of each call and keeps no list of shapes, so later
// shapes cover earlier ones.
class SdlOverlay final : public OverlayBase {
  public:
    // The renderer is only borrowed: it is never destroyed here and must outlive the overlay.
    SdlOverlay(const OverlayGeometry& geometry, SDL_Renderer* renderer)
        : OverlayBase(geometry), renderer_(renderer) {}

    void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
              OverlaySpace space) override;
    void polyline(const OverlayPoint* points, uint64_t count, float thickness, OverlayColor color,
                  OverlaySpace space) override;
    void fill_rect(float x, float y, float w, float h, float corner_radius, OverlayColor color,
                   OverlaySpace space) override;
    void stroke_rect(float x, float y, float w, float h, float corner_radius, float thickness,
                     OverlayColor color, OverlaySpace space) override;
    void fill_circle(float cx, float cy, float radius, OverlayColor color,
                     OverlaySpace space) override;
    void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                       OverlaySpace space) override;
    void arc(float cx, float cy, float radius, float thickness, float start, float end,
             OverlayColor color, OverlaySpace space) override;
    bool text_supported() const override { return false; }
    // Text calls draw nothing and measure 0 wide, in line with text_supported().
    void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
    float text_width(const char*, float, OverlaySpace) const override { return 0; }

    // Segments and triangles drawn so far (ring and circle tests count them).
    uint64_t segments_drawn() const { return segments_; }
    // Counts the triangles of filled circles, including the joints of a polyline. The two
    // triangles of a segment's quad are not counted, and filled rectangles appear in neither
    // counter.
    uint64_t triangles_drawn() const { return triangles_; }

  private:
    // Takes coordinates and thickness already in drawable pixels; callers convert first.
    void segment_drawable(float x0, float y0, float x1, float y1, float thickness,
                          OverlayColor color);
    // Draws n segments along part of a circle; start and sweep are fractions of a turn, so 0 and 1
    // give the whole circle.
    void ring(float cx, float cy, float radius, float thickness, float start, float sweep, int n,
              OverlayColor color);

    SDL_Renderer* renderer_;
    uint64_t segments_ = 0;
    uint64_t triangles_ = 0;
};

}  // namespace corvane
