/*
 * Turns overlay shapes into SDL geometry. A shape given in view coordinates is first mapped to
 * drawable pixels, positions through to_drawable() and lengths through length_scale(), and then
 * drawn in that space. Lines and curves end in segment_drawable(), which draws one thick segment
 * as a quad; circles and arcs reach it through ring(), which cuts them into straight pieces.
 * Filled circles are sent as triangles and filled rectangles through SDL's own rectangle call.
 */
#include "host/sdl_overlay.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr int kMaxCircleTriangles = 64;

// Red is in the lowest byte and alpha in the highest, so 0x80FF0000 becomes r 0, g 0, b 255, a
// 128.
SDL_Color to_sdl(OverlayColor c) {
    return SDL_Color{static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                     static_cast<Uint8>((c >> 16) & 0xFF), static_cast<Uint8>(c >> 24)};
}

SDL_Vertex vertex(float x, float y, SDL_Color color) {
    return SDL_Vertex{SDL_FPoint{x, y}, color, SDL_FPoint{0, 0}};
}

}  // namespace

OverlayGameRect OverlayBase::game_rect() const {
    return OverlayGameRect{g_.layout_x, g_.layout_y, g_.layout_w, g_.layout_h, g_.integer_scale};
}

OverlayInsets OverlayBase::safe_insets() const {
    return OverlayInsets{g_.insets[0], g_.insets[1], g_.insets[2], g_.insets[3]};
}

bool OverlayBase::geometry_valid() const {
    return g_.layout_w >= 1 && g_.layout_h >= 1 && g_.view_w >= 1 && g_.view_h >= 1;
}

// Radii, thicknesses and heights use this horizontal factor too, so circles stay round even if the
// layout's two axes scale slightly differently. Without a view width the factor is 1, which avoids
// a division by zero.
float OverlayBase::length_scale() const {
    return g_.view_w >= 1 ? static_cast<float>(g_.layout_w) / static_cast<float>(g_.view_w) : 1.0f;
}

// Drawable coordinates pass through unchanged. Others are scaled by layout over view and shifted
// by the layout origin, or become 0,0 when the geometry is unusable. Either output may be null,
// and because x and y are taken by value, callers may pass the same variables as input and output.
void OverlayBase::to_drawable(float x, float y, OverlaySpace space, float* out_x,
                              float* out_y) const {
    float ox = x, oy = y;
    if (space != kOverlayDrawable) {
        if (geometry_valid()) {
            ox = x * static_cast<float>(g_.layout_w) / static_cast<float>(g_.view_w) +
                 static_cast<float>(g_.layout_x);
            oy = y * static_cast<float>(g_.layout_h) / static_cast<float>(g_.view_h) +
                 static_cast<float>(g_.layout_y);
        } else {
            ox = oy = 0;
        }
    }
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}

void SdlOverlay::segment_drawable(float x0, float y0, float x1, float y1, float thickness,
                                  OverlayColor color) {
    const float ex = x1 - x0, ey = y1 - y0;
    const float len = std::sqrt(ex * ex + ey * ey);
    // Written as a negation so that a NaN length is dropped along with a zero one; both would
    // break the division below.
    if (!(len > 0)) return;
    const float half = std::max(1.0f, thickness) / 2;
    // The normal, scaled to half the thickness, pushes the corners to both sides: (0,0) to (10,0)
    // with thickness 4 gives the corners (0,2), (10,2), (10,-2) and (0,-2).
    const float nx = -ey / len * half, ny = ex / len * half;
    const SDL_Color c = to_sdl(color);
    const SDL_Vertex quad[4] = {vertex(x0 + nx, y0 + ny, c), vertex(x1 + nx, y1 + ny, c),
                                vertex(x1 - nx, y1 - ny, c), vertex(x0 - nx, y0 - ny, c)};
    // Two triangles share the diagonal from corner 0 to corner 2.
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer_, nullptr, quad, 4, kIndices, 6);
    ++segments_;
}

void SdlOverlay::line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color,
                      OverlaySpace space) {
    if (space != kOverlayDrawable) {
        if (!geometry_valid()) return;
        to_drawable(x0, y0, space, &x0, &y0);
        to_drawable(x1, y1, space, &x1, &y1);
        thickness *= length_scale();
    }
    segment_drawable(x0, y0, x1, y1, thickness, color);
}

void SdlOverlay::polyline(const OverlayPoint* points, uint64_t count, float thickness,
                          OverlayColor color, OverlaySpace space) {
    if (!points || count < 2) return;
    for (uint64_t i = 0; i + 1 < count; ++i)
        line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, thickness, color, space);
    // Circles as wide as the line fill the notches where two segments meet at an angle; the two
    // end points get none. Thickness is passed on unscaled, since line() and fill_circle() each
    // convert it themselves.
    for (uint64_t i = 1; i + 1 < count; ++i)
        fill_circle(points[i].x, points[i].y, thickness / 2, color, space);
}

// The corner radius is ignored, so corners are square.
void SdlOverlay::fill_rect(float x, float y, float w, float h, float, OverlayColor color,
                           OverlaySpace space) {
    if (space != kOverlayDrawable) {
        to_drawable(x, y, space, &x, &y);
        w *= length_scale();
        h *= length_scale();
    }
    const SDL_Color c = to_sdl(color);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    const SDL_FRect rect{x, y, w, h};
    SDL_RenderFillRectF(renderer_, &rect);
}

// The four lines are centred on the edges, so half the thickness falls outside the rectangle. The
// corner radius is ignored here too.
void SdlOverlay::stroke_rect(float x, float y, float w, float h, float, float thickness,
                             OverlayColor color, OverlaySpace space) {
    line(x, y, x + w, y, thickness, color, space);
    line(x + w, y, x + w, y + h, thickness, color, space);
    line(x + w, y + h, x, y + h, thickness, color, space);
    line(x, y + h, x, y, thickness, color, space);
}

void SdlOverlay::fill_circle(float cx, float cy, float radius, OverlayColor color,
                             OverlaySpace space) {
    if (space != kOverlayDrawable) {
        to_drawable(cx, cy, space, &cx, &cy);
        radius *= length_scale();
    }
    // Larger circles get more triangles, for example 40 for a radius of 50. The upper limit must
    // not exceed kMaxCircleTriangles, which sizes the vertex array below.
    const int n = std::clamp(static_cast<int>(0.8f * radius), 12, kMaxCircleTriangles);
    const SDL_Color c = to_sdl(color);
    SDL_Vertex vertices[kMaxCircleTriangles * 3];
    for (int i = 0; i < n; ++i) {
        const float a0 = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        const float a1 = kTwoPi * static_cast<float>(i + 1) / static_cast<float>(n);
        // No index list is used, so each triangle repeats the centre as its first vertex.
        vertices[i * 3] = vertex(cx, cy, c);
        vertices[i * 3 + 1] = vertex(cx + radius * std::cos(a0), cy + radius * std::sin(a0), c);
        vertices[i * 3 + 2] = vertex(cx + radius * std::cos(a1), cy + radius * std::sin(a1), c);
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer_, nullptr, vertices, n * 3, nullptr, 0);
    triangles_ += static_cast<uint64_t>(n);
}

// Expects drawable coordinates, with start and sweep as fractions of a full turn. Subtracting a
// quarter turn puts 0 at the top, and as y grows downwards 0.25 is the right-hand side, so
// positive sweeps run clockwise.
void SdlOverlay::ring(float cx, float cy, float radius, float thickness, float start, float sweep,
                      int n, OverlayColor color) {
    float px = 0, py = 0;
    // n segments need n + 1 points; the first only sets the starting position.
    for (int i = 0; i <= n; ++i) {
        const float angle =
            (static_cast<float>(i) * sweep / static_cast<float>(n) + start) * kTwoPi - kHalfPi;
        const float x = cx + radius * std::cos(angle), y = cy + radius * std::sin(angle);
        if (i > 0) segment_drawable(px, py, x, y, thickness, color);
        px = x;
        py = y;
    }
}

void SdlOverlay::stroke_circle(float cx, float cy, float radius, float thickness,
                               OverlayColor color, OverlaySpace space) {
    if (space != kOverlayDrawable) {
        to_drawable(cx, cy, space, &cx, &cy);
        radius *= length_scale();
        thickness *= length_scale();
    }
    const int n = std::clamp(static_cast<int>(radius), 8, 96);
    ring(cx, cy, radius, thickness, 0.0f, 1.0f, n, color);
}

void SdlOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end,
                     OverlayColor color, OverlaySpace space) {
    if (space != kOverlayDrawable) {
        to_drawable(cx, cy, space, &cx, &cy);
        radius *= length_scale();
        thickness *= length_scale();
    }
    const float sweep = end - start;
    // The count follows the share of the circle covered: radius 100 with a sweep of 0.25 gives 25
    // segments. A short or negative sweep still gets 8.
    const int n = std::clamp(static_cast<int>(radius * sweep), 8, 96);
    ring(cx, cy, radius, thickness, start, sweep, n, color);
}

}  // namespace corvane
