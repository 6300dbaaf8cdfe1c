// The stretch of an affine walk that stays inside its texture or map,
// computed with double quotients, against the plain 64-bit integer form
// over starts, steps and limits from every caller: sprite texture positions
// and background reference points, rising, falling and still, with the
// column ranges of native and widened rows, empty ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gba/ppu/row_context.h"

namespace {

using gba::ppu_detail::clip_walk;

std::int64_t floor_div64(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

void clip_walk_integer(std::int32_t start, std::int32_t step, std::int32_t limit,
                       std::int32_t& lo, std::int32_t& hi) {
    std::int64_t first, end;
    if (step == 0) {
        if (start >= 0 && start < limit) return;
        first = 0;
        end = 0;
    } else if (step > 0) {
        first = floor_div64(-std::int64_t{start} + step - 1, step);
        end = floor_div64(std::int64_t{limit} - start + step - 1, step);
    } else {
        first = floor_div64(std::int64_t{start} - limit, -std::int64_t{step}) + 1;
        end = floor_div64(start, -std::int64_t{step}) + 1;
    }
    gba::ppu_detail::narrow_columns(first, end, lo, hi);
}

struct Range {
    std::int32_t lo, hi;
};

constexpr Range kRanges[] = {{0, 240}, {0, 480}, {0, 128}, {3, 64}, {17, 17}, {40, 12}, {-5, 9}};

// Returns the number of mismatches, reporting the first few.
int compare(std::int32_t start, std::int32_t step, std::int32_t limit) {
    int bad = 0;
    for (const Range r : kRanges) {
        std::int32_t lo = r.lo, hi = r.hi, want_lo = r.lo, want_hi = r.hi;
        clip_walk(start, step, limit, lo, hi);
        clip_walk_integer(start, step, limit, want_lo, want_hi);
        if (lo != want_lo || hi != want_hi) {
            if (++bad <= 3) {
                ADD_FAILURE() << "start " << start << " step " << step << " limit " << limit
                              << " range [" << r.lo << ", " << r.hi << "): got [" << lo << ", "
                              << hi << "), want [" << want_lo << ", " << want_hi << ")";
            }
        }
    }
    return bad;
}

TEST(PpuClipWalk, MatchesIntegerFormOnEdgesOfEveryCaller) {
    std::vector<std::int32_t> steps = {0, 1, 2, 3, 7, 128, 255, 256, 257, 511, 1000, 4095, 32767, 32768};
    const std::size_t n = steps.size();
    for (std::size_t i = 1; i < n; ++i) steps.push_back(-steps[i]);
    steps.push_back(-32769);
    // Sprite textures 8..64 texels, double-size boxes, bitmaps and maps up to 1024.
    const std::int32_t limits[] = {0, 1, 8 * 256, 16 * 256, 32 * 256, 64 * 256, 128 * 256,
                                   160 * 256, 240 * 256, 1024 * 256};
    int bad = 0;
    for (const std::int32_t limit : limits) {
        for (const std::int32_t step : steps) {
            // Starts around 0 and the limit, where the exact edges fall on
            // columns, and around multiples of the step.
            for (std::int32_t k = -260; k <= 260; ++k) {
                for (const std::int64_t base : {std::int64_t{0}, std::int64_t{limit},
                                                std::int64_t{step} * 100, -std::int64_t{step} * 100,
                                                std::int64_t{limit} - std::int64_t{step} * 239}) {
                    const std::int64_t s = base + k;
                    if (s <= -(1 << 30) || s >= (1 << 30)) continue;
                    bad += compare(static_cast<std::int32_t>(s), step, limit);
                }
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(PpuClipWalk, MatchesIntegerFormOnRandomWalks) {
    std::mt19937 rng(1507);
    std::uniform_int_distribution<std::int32_t> ref28(-(1 << 27), (1 << 27) - 1);
    std::uniform_int_distribution<std::int32_t> s16(-32768, 32767);
    std::uniform_int_distribution<std::int32_t> small(-(1 << 20), 1 << 20);
    std::uniform_int_distribution<std::int32_t> size(1, 1024);
    int bad = 0;
    for (int i = 0; i < 400000 && bad == 0; ++i) {
        // Background reference points with a row's and the widened margin's
        // offsets, and sprite texture positions near their texture.
        const std::int32_t start = (i & 1) ? ref28(rng) + 160 * s16(rng) - 120 * s16(rng)
                                           : small(rng);
        const std::int32_t step = (i & 6) == 0 ? s16(rng) % 600 : s16(rng);
        bad += compare(start, step, size(rng) * 256);
    }
    EXPECT_EQ(bad, 0);
}

// A walk that misses every column leaves the range where it was: callers
// form texture positions (start + lo x step) and row pointers from lo, and a
// lo millions of columns out overflows the one and leaves the buffer with
// the other. Backgrounds far above their map with a small vertical step,
// far left with a falling one, still outside, and a sprite beyond its box.
TEST(PpuClipWalk, AWalkThatMissesEveryColumnStaysInsideTheColumnsGiven) {
    struct Case {
        std::int32_t start, step, limit, lo, hi;
    };
    const Case cases[] = {
        {-838385, 1, 128 * 256, 0, 240},        {-838385, 3, 1024 * 256, 0, 480},
        {(1 << 27) - 1, -1, 256 * 256, 0, 240}, {-(1 << 27), 0, 512 * 256, 8, 248},
        {5000 * 256, 2, 64 * 256, 17, 64},
    };
    for (const Case& c : cases) {
        std::int32_t lo = c.lo, hi = c.hi;
        clip_walk(c.start, c.step, c.limit, lo, hi);
        EXPECT_EQ(lo, c.lo) << "start " << c.start << " step " << c.step;
        EXPECT_EQ(hi, c.lo) << "start " << c.start << " step " << c.step;
    }
}

}  // namespace
