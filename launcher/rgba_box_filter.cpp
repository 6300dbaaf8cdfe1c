/*
 * Resizes an RGBA image by averaging, for each output pixel, the block of source pixels it covers.
 * Colours are weighted by alpha, so transparent pixels do not tint the result.
 */
#include "launcher/rgba_box_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::launcher {

void rgba_box_filter(const std::uint8_t* src, int src_w, int src_h, std::size_t src_stride, std::uint8_t* dst,
                     int dst_w, int dst_h, std::size_t dst_stride) {
    for (int y = 0; y < dst_h; ++y) {
        // Multiplying in long long keeps large sizes from overflowing int. Going from 5 rows to 2,
        // the blocks are rows 0 to 1 and 2 to 4, without gap or overlap. When enlarging, y0 + 1
        // keeps each block at least one row high.
        const int y0 = static_cast<int>(static_cast<long long>(y) * src_h / dst_h);
        const int y1 = std::min(std::max(static_cast<int>(static_cast<long long>(y + 1) * src_h / dst_h), y0 + 1), src_h);
        for (int x = 0; x < dst_w; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * src_w / dst_w);
            const int x1 =
                std::min(std::max(static_cast<int>(static_cast<long long>(x + 1) * src_w / dst_w), x0 + 1), src_w);
            double sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
            int count = 0;
            for (int sy = y0; sy < y1; ++sy) {
                // Strides are in bytes, so rows may carry padding.
                const std::uint8_t* row = src + static_cast<std::size_t>(sy) * src_stride;
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 4;
                    const double a = p[3] / 255.0;
                    sum_a += a;
                    sum_r += p[0] * a;
                    sum_g += p[1] * a;
                    sum_b += p[2] * a;
                    ++count;
                }
            }
            std::uint8_t* o = dst + static_cast<std::size_t>(y) * dst_stride + static_cast<std::size_t>(x) * 4;
            // Avoids dividing by zero for a fully transparent or empty block.
            if (count == 0 || sum_a <= 0.0) {
                std::memset(o, 0, 4);
                continue;
            }
            // One opaque pixel with red 255 beside a transparent one gives 255 / 1 = 255, not
            // half; only alpha is halved, to 127.5, rounded to 128.
            o[0] = static_cast<std::uint8_t>(std::lround(sum_r / sum_a));
            o[1] = static_cast<std::uint8_t>(std::lround(sum_g / sum_a));
            o[2] = static_cast<std::uint8_t>(std::lround(sum_b / sum_a));
            o[3] = static_cast<std::uint8_t>(std::lround(sum_a / count * 255.0));
        }
    }
}

}  // namespace corvane::launcher
