// The drawing surface of the launcher's build-time pictures: an RGBA canvas
// filled with shapes given as signed distances (negative inside), with a
// one-pixel soft edge, and written as a 32-bit TGA with alpha.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace launcher_art {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The colour `t` of the way from `a` to `b` (0..1), alpha included.
Rgba mix(Rgba a, Rgba b, float t);
// The colour with its alpha scaled by `k`.
Rgba faded(Rgba c, float k);

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height);

    // Coverage-weighted "over" blend of one pixel.
    void blend(int x, int y, Rgba c, float coverage);

    template <typename Distance>
    void fill(Rgba c, Distance d) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) blend(x, y, c, 0.5f - d(x + 0.5f, y + 0.5f));
    }
    // A fill whose colour varies over the canvas: `paint(x, y)` gives it.
    template <typename Distance, typename Paint>
    void fill_painted(Distance d, Paint paint) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                const float coverage = 0.5f - d(cx, cy);
                if (coverage > 0.0f) blend(x, y, paint(cx, cy), coverage);
            }
    }
    // An outline `width` wide centred on the shape's edge.
    template <typename Distance>
    void stroke(Rgba c, float width, Distance d) {
        fill(c, [&](float x, float y) { return std::fabs(d(x, y)) - width * 0.5f; });
    }

    bool write_tga(const std::string& path) const;
};

// Signed distances of the shapes the pictures are made of.
float round_rect(float x, float y, float x0, float y0, float x1, float y1, float r);
float circle(float x, float y, float cx, float cy, float r);
// A capsule around the segment (ax, ay)-(bx, by).
float capsule(float x, float y, float ax, float ay, float bx, float by, float r);
// A convex polygon given counter-clockwise or clockwise; the distance is
// exact inside and along the edges, which is all a soft edge needs.
float convex(float x, float y, const std::vector<float>& xy);

inline float unite(float a, float b) { return std::min(a, b); }
inline float cut(float a, float b) { return std::max(a, -b); }

}  // namespace launcher_art
