/*
 * Recolours RGB images through a table indexed by 15-bit colour, five bits per channel with red
 * lowest. The constructor does all the floating-point work once, either with a fixed channel mix
 * or by modelling a screen's primaries, gamma and black level. map_rgb888 then only looks pixels
 * up, and is const, so it leaves the table unchanged. Raw settings build no table.
 */
#include "host/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::runtime {
namespace {

// CIE 1931 chromaticities of the three primaries and the white point.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};
using Mat3 = double[3][3];

constexpr Primaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
constexpr Primaries kReflectiveScreen{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329};
constexpr Primaries kBacklitScreen{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.329};

// Inverts by cofactors over the determinant, which must not be zero. Input and output must be
// different arrays, since elements are written while others are still to be read; mat_mul has the
// same rule.
void mat_inverse(const Mat3& a, Mat3& out) {
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double inv_det = 1.0 / (a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02);
    out[0][0] = c00 * inv_det;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv_det;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv_det;
    out[1][0] = c01 * inv_det;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv_det;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv_det;
    out[2][0] = c02 * inv_det;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv_det;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv_det;
}

void mat_mul(const Mat3& a, const Mat3& b, Mat3& out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

// Builds the matrix from linear RGB to XYZ. Each column starts as a primary's colour at luminance
// 1, then is scaled by s so that full red, green and blue together give exactly the white point.
// The y coordinates must not be zero.
void rgb_to_xyz(const Primaries& p, Mat3& out) {
    const double xs[3] = {p.rx, p.gx, p.bx};
    const double ys[3] = {p.ry, p.gy, p.by};
    Mat3 m;
    for (int k = 0; k < 3; ++k) {
        m[0][k] = xs[k] / ys[k];
        m[1][k] = 1.0;
        m[2][k] = (1.0 - xs[k] - ys[k]) / ys[k];
    }
    const double w[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    Mat3 inv;
    mat_inverse(m, inv);
    double s[3];
    for (int r = 0; r < 3; ++r) s[r] = inv[r][0] * w[0] + inv[r][1] * w[1] + inv[r][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out[r][k] = m[r][k] * s[k];
}

uint8_t encode_srgb(double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return v < 0 ? 0 : static_cast<uint8_t>(std::min(v, 1.0) * 255.0 + 0.5);
}

// Raises the channels to the power 4, mixes them and encodes with 1 / 2.2. White's red sum is 305
// / 255, above 1, but the factor 255 / 280 brings it to about 0.988, stored as 252.
void build_classic(uint8_t* table) {
    for (uint32_t j = 0; j < ColorLut::kEntries; ++j) {
        const double r = std::pow((j & 31) / 31.0, 4.0);
        const double g = std::pow(((j >> 5) & 31) / 31.0, 4.0);
        const double b = std::pow((j >> 10) / 31.0, 4.0);
        const double mixed[3] = {(255 * r + 50 * g + 0 * b) / 255,
                                 (10 * r + 230 * g + 30 * b) / 255,
                                 (50 * r + 10 * g + 220 * b) / 255};
        for (int c = 0; c < 3; ++c) {
            const double v = std::pow(mixed[c], 1 / 2.2) * (255.0 / 280.0);
            table[j * 3 + c] = v < 0 ? 0 : static_cast<uint8_t>(0.5 + std::min(v, 1.0) * 255);
        }
    }
}

void build_screen_model(const ColorSettings& s, uint8_t* table) {
    double gamma = 2.2, lift = 0.002, scale = 0.935;
    const Primaries* source = &kBacklitScreen;
    if (s.kind == ScreenKind::Unlit || s.kind == ScreenKind::Frontlit) {
        const bool unlit = s.kind == ScreenKind::Unlit;
        // A negative darken selects the kind's default. The unlit default of 0.7 gives a gamma of
        // 2.2 + 1.12 = 3.32, the frontlit 0.15 gives 2.44. The backlit screen ignores the setting.
        double darken = s.darken < 0 ? (unlit ? 0.7 : 0.15) : s.darken;
        darken = std::min(darken, 1.0);
        gamma = 2.2 + 1.6 * darken;
        lift = unlit ? 0.055 : 0.03;
        scale = 0.91;
        source = &kReflectiveScreen;
    }
    Mat3 src_xyz, dst_xyz, dst_inv, conv;
    rgb_to_xyz(*source, src_xyz);
    rgb_to_xyz(s.gamut == 1 ? kDisplayP3 : kSrgb, dst_xyz);
    mat_inverse(dst_xyz, dst_inv);
    // The order matters: screen colour goes to XYZ first, then into the output gamut.
    mat_mul(dst_inv, src_xyz, conv);

    // The 32 levels of each channel share their linear values.
    double lin[32];
    for (int q = 0; q < 32; ++q) lin[q] = std::min(1.0, std::pow(q / 31.0, gamma) * scale);
    for (uint32_t j = 0; j < ColorLut::kEntries; ++j) {
        // lin has 32 entries, so j >> 10 must stay below 32 and kEntries may not exceed 32768.
        const double in[3] = {lin[j & 31], lin[(j >> 5) & 31], lin[j >> 10]};
        for (int c = 0; c < 3; ++c) {
            double v = conv[c][0] * in[0] + conv[c][1] * in[1] + conv[c][2] * in[2];
            // Colours outside the output gamut are clipped before the lift compresses the range,
            // so black lands on lift and white stays at 1. With the unlit lift of 0.055, black is
            // stored as 66.
            v = std::clamp(v, 0.0, 1.0) * (1 - lift) + lift;
            // Display P3 uses the same transfer curve as sRGB, so one encoder serves both gamuts.
            table[j * 3 + c] = encode_srgb(v);
        }
    }
}

}  // namespace

bool screen_kind_from_name(std::string_view name, ScreenKind& out) {
    static constexpr std::string_view kNames[] = {"raw", "unlit", "frontlit", "backlit", "classic"};
    for (int i = 0; i < 5; ++i) {
        if (name == kNames[i]) {
            // The position in kNames becomes the enum value, so the names must keep the order of
            // ScreenKind. An unknown name leaves out unchanged.
            out = static_cast<ScreenKind>(i);
            return true;
        }
    }
    return false;
}

ColorLut::ColorLut(const ColorSettings& settings) {
    if (settings.kind == ScreenKind::Raw) return;
    table = std::make_unique<uint8_t[]>(kEntries * 3);
    raw = false;
    if (settings.kind == ScreenKind::Classic)
        build_classic(table.get());
    else
        build_screen_model(settings, table.get());
}

// Expects tightly packed rows of three bytes per pixel. Source and destination may be the same
// buffer, because each index is computed before its pixel is overwritten.
void ColorLut::map_rgb888(const uint8_t* source, uint8_t* destination, int32_t width,
                          int32_t height) const {
    if (width <= 0 || height <= 0) return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (raw) {
        if (source != destination) std::memmove(destination, source, pixels * 3);
        return;
    }
    const uint8_t* lut = table.get();
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* in = source + i * 3;
        // The low three bits of each channel are dropped: (255, 128, 8) gives 31 + 16 * 32 + 1 *
        // 1024 = 1567.
        const uint32_t index = (in[0] >> 3) | (in[1] >> 3) << 5 | (in[2] >> 3) << 10;
        const uint8_t* e = lut + index * 3;
        uint8_t* out = destination + i * 3;
        out[0] = e[0];
        out[1] = e[1];
        out[2] = e[2];
    }
}

}  // namespace corvane::runtime
