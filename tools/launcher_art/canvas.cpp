/*
 * Blends colours into an RGBA pixel buffer and measures how far a point lies from a few basic
 * shapes. The header's fill templates ask a shape function for the distance at each pixel centre,
 * turn it into coverage and hand that to the per-pixel blend, which clips and composites. Pixels
 * keep straight, not premultiplied, alpha from the first blend to the TGA writer.
 */
#include "canvas.h"

#include <cstdio>

namespace launcher_art {

Rgba mix(Rgba a, Rgba b, float t) {
    // The subtraction is done in int, so a falling channel works too: 150 towards 34 at 0.35 gives
    // 109. The clamp keeps the result within a byte.
    auto lerp = [t](std::uint8_t p, std::uint8_t q) {
        return static_cast<std::uint8_t>(std::lround(p + (q - p) * std::clamp(t, 0.0f, 1.0f)));
    };
    return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a)};
}

Rgba faded(Rgba c, float k) {
    c.a = static_cast<std::uint8_t>(std::lround(c.a * std::clamp(k, 0.0f, 1.0f)));
    return c;
}

Canvas::Canvas(int width, int height)
    : w(width), h(height), px(static_cast<std::size_t>(width) * height, Rgba{0, 0, 0, 0}) {}

void Canvas::blend(int x, int y, Rgba c, float coverage) {
    // Shapes may overhang the canvas, and fill passes zero or negative coverage for pixels outside
    // a shape; both end here.
    if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0.0f) return;
    Rgba& d = px[static_cast<std::size_t>(y) * w + x];
    const float a = std::min(coverage, 1.0f) * static_cast<float>(c.a) / 255.0f;
    const float da = static_cast<float>(d.a) / 255.0f;
    const float oa = a + da * (1.0f - a);
    auto over = [&](std::uint8_t s, std::uint8_t t) -> std::uint8_t {
        // Dividing by the result alpha keeps colours straight: opaque white at half coverage over
        // an empty pixel stays white, with alpha 128.
        return oa <= 0.0f ? 0 : static_cast<std::uint8_t>(std::lround((s * a + t * da * (1.0f - a)) / oa));
    };
    d = {over(c.r, d.r), over(c.g, d.g), over(c.b, d.b), static_cast<std::uint8_t>(std::lround(oa * 255.0f))};
}

bool Canvas::write_tga(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     static_cast<std::uint8_t>(w & 255), static_cast<std::uint8_t>(w >> 8),
                                     static_cast<std::uint8_t>(h & 255), static_cast<std::uint8_t>(h >> 8),
                                     32, 0x28};  // 32 bits, 8 alpha bits, rows top to bottom
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<std::uint8_t> bgra(px.size() * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
        bgra[i * 4 + 0] = px[i].b;
        bgra[i * 4 + 1] = px[i].g;
        bgra[i * 4 + 2] = px[i].r;
        bgra[i * 4 + 3] = px[i].a;
    }
    ok = ok && std::fwrite(bgra.data(), 1, bgra.size(), f) == bgra.size();
    // Closing comes first so that the file is closed even after a failed write, and a failed final
    // flush also counts.
    return std::fclose(f) == 0 && ok;
}

float round_rect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // The box shrinks by r, and r is taken off the distance again at the end, which rounds the
    // corners. It must not exceed half the shorter side.
    const float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float capsule(float x, float y, float ax, float ay, float bx, float by, float r) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // A segment of zero length has no direction, so t stays 0 and the capsule becomes a circle.
    const float t = len2 > 0.0f ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - dx * t, py - dy * t) - r;
}

float convex(float x, float y, const std::vector<float>& xy) {
    const std::size_t n = xy.size() / 2;
    float area = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        area += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    // The sign of the shoelace sum tells the winding, so the normals below point outwards for
    // either order.
    const float side = area > 0.0f ? 1.0f : -1.0f;
    float d = -1e9f;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const float ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
        const float len = std::hypot(ex, ey);
        if (len <= 0.0f) continue;
        // Outward normal for this winding.
        const float nx = side * ey / len, ny = -side * ex / len;
        d = std::max(d, (x - xy[2 * i]) * nx + (y - xy[2 * i + 1]) * ny);
    }
    return d;
}

}  // namespace launcher_art
