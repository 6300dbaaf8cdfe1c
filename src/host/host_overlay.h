// The 2D drawing surface handed to a game's overlay callback after each
// present (and used by the on-screen pad): geometry of the drawable and of
// the game picture, a mapping from view pixels to drawable pixels, and
// single-colour lines, rectangles, circles and arcs. Valid only during the
// callback.
#pragma once

#include <cstdint>

namespace corvane {

using OverlayColor = uint32_t;  // red bits 0-7, green 8-15, blue 16-23, alpha 24-31
using OverlaySpace = int32_t;   // 1 = drawable pixels, anything else = view pixels
using OverlayAlign = int32_t;   // 1 = centred on x

constexpr OverlaySpace kOverlayView = 0;
constexpr OverlaySpace kOverlayDrawable = 1;

constexpr OverlayColor overlay_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return static_cast<OverlayColor>(r) | static_cast<OverlayColor>(g) << 8 |
           static_cast<OverlayColor>(b) << 16 | static_cast<OverlayColor>(a) << 24;
}

struct OverlayPoint {
    float x, y;
};

struct OverlayGameRect {
    int32_t x, y, w, h;  // the game picture in drawable pixels
    int32_t integer_scale;
};

struct OverlayInsets {
    int32_t left, top, right, bottom;
};

class HostOverlay {
  public:
    virtual ~HostOverlay() = default;

    virtual int32_t drawable_width() const = 0;
    virtual int32_t drawable_height() const = 0;
    virtual OverlayGameRect game_rect() const = 0;
    virtual int32_t view_width() const = 0;
    virtual int32_t view_height() const = 0;
    virtual float drawable_px_per_mm() const = 0;
    virtual OverlayInsets safe_insets() const = 0;
    virtual uint32_t host_ms() const = 0;
    virtual void to_drawable(float x, float y, OverlaySpace space, float* out_x,
                             float* out_y) const = 0;

    virtual void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
                      OverlaySpace space) = 0;
    virtual void polyline(const OverlayPoint* points, uint64_t count, float thickness,
                          OverlayColor color, OverlaySpace space) = 0;
    virtual void fill_rect(float x, float y, float w, float h, float corner_radius,
                           OverlayColor color, OverlaySpace space) = 0;
    virtual void stroke_rect(float x, float y, float w, float h, float corner_radius,
                             float thickness, OverlayColor color, OverlaySpace space) = 0;
    virtual void fill_circle(float cx, float cy, float radius, OverlayColor color,
                             OverlaySpace space) = 0;
    virtual void stroke_circle(float cx, float cy, float radius, float thickness,
                               OverlayColor color, OverlaySpace space) = 0;
    // start and end are fractions of a turn: 0 at the top, growing clockwise.
    virtual void arc(float cx, float cy, float radius, float thickness, float start, float end,
                     OverlayColor color, OverlaySpace space) = 0;
    virtual bool text_supported() const = 0;
    virtual void text(float x, float y, float size, OverlayColor color, const char* text,
                      OverlayAlign align, OverlaySpace space) = 0;
    virtual float text_width(const char* text, float size, OverlaySpace space) const = 0;
};

// The callback a game installs with HostWindow::set_host_overlay.
using HostOverlayCallback = void (*)(HostOverlay* overlay);

}  // namespace corvane
