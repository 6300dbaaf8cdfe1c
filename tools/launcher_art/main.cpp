// Draws the launcher's own pictures at build time: the handheld pad shown on
// the player cards and the brand mark in the header, as 32-bit TGA files
// with alpha. Usage: corvane_launcher_art <output folder>.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height, Rgba{0, 0, 0, 0}) {}

    // Coverage-weighted blend of one pixel.
    void blend(int x, int y, Rgba c, float coverage) {
        if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0.0f) return;
        Rgba& d = px[static_cast<std::size_t>(y) * w + x];
        const float a = std::min(coverage, 1.0f) * static_cast<float>(c.a) / 255.0f;
        const float da = static_cast<float>(d.a) / 255.0f;
        const float oa = a + da * (1.0f - a);
        auto mix = [&](std::uint8_t s, std::uint8_t t) -> std::uint8_t {
            return oa <= 0.0f ? 0 : static_cast<std::uint8_t>(std::lround((s * a + t * da * (1.0f - a)) / oa));
        };
        d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), static_cast<std::uint8_t>(std::lround(oa * 255.0f))};
    }

    // A filled shape given by a signed distance (negative inside), sampled
    // at pixel centres with a one-pixel soft edge.
    template <typename Distance>
    void fill(Rgba c, Distance d) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) blend(x, y, c, 0.5f - d(x + 0.5f, y + 0.5f));
    }

    bool write_tga(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const std::uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         static_cast<std::uint8_t>(w & 255), static_cast<std::uint8_t>(w >> 8),
                                         static_cast<std::uint8_t>(h & 255), static_cast<std::uint8_t>(h >> 8),
                                         32, 0x28};  // 32 bits, 8 alpha bits, rows top to bottom
        bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
        for (const Rgba& p : px) {
            const std::uint8_t bgra[4] = {p.b, p.g, p.r, p.a};
            ok = ok && std::fwrite(bgra, 1, 4, f) == 4;
        }
        return std::fclose(f) == 0 && ok;
    }
};

float round_rect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// A wide handheld: shoulders, body, screen, cross pad, two face buttons,
// two small start and select keys.
bool draw_pad(const std::string& path) {
    Canvas c(240, 150);
    const Rgba shell{128, 118, 214, 255}, shade{92, 84, 170, 255}, dark{34, 30, 58, 255}, screen{150, 190, 170, 255};
    c.fill(shade, [](float x, float y) { return round_rect(x, y, 18, 6, 222, 60, 16); });
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 4, 18, 236, 144, 30); });
    c.fill(dark, [](float x, float y) { return round_rect(x, y, 66, 30, 174, 112, 8); });
    c.fill(screen, [](float x, float y) { return round_rect(x, y, 76, 40, 164, 102, 3); });
    c.fill(dark, [](float x, float y) { return round_rect(x, y, 22, 72, 58, 84, 3); });
    c.fill(dark, [](float x, float y) { return round_rect(x, y, 34, 60, 46, 96, 3); });
    c.fill(dark, [](float x, float y) { return circle(x, y, 214, 70, 9); });
    c.fill(dark, [](float x, float y) { return circle(x, y, 194, 86, 9); });
    c.fill(shade, [](float x, float y) { return round_rect(x, y, 96, 122, 114, 128, 3); });
    c.fill(shade, [](float x, float y) { return round_rect(x, y, 126, 122, 144, 128, 3); });
    return c.write_tga(path);
}

// A ring with a play triangle inside.
bool draw_brand(const std::string& path) {
    Canvas c(88, 66);
    const Rgba ring{150, 140, 255, 255}, mark{240, 238, 255, 255};
    c.fill(ring, [](float x, float y) { return std::fabs(circle(x, y, 44, 33, 26)) - 4.0f; });
    c.fill(mark, [](float x, float y) {
        // A triangle pointing right: its left edge at x = 36, its tip at (58, 33).
        return std::max(36.0f - x, std::fabs(y - 33.0f) - (58.0f - x) * 13.0f / 22.0f);
    });
    return c.write_tga(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = draw_pad(dir + "/pad_gba.tga") && draw_brand(dir + "/brand_mark.tga");
    if (!ok) std::fprintf(stderr, "corvane_launcher_art: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
