// Rows with at most two backgrounds drawn, which composition resolves by
// comparisons rather than through the row's table, against the reference
// renderer: every mode, backgrounds of equal and of different priorities in
// both orders, layers that leave columns undrawn, sprites of every priority
// and kind, windows and every colour effect, native and widened, on both the
// wide and the baseline vector path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

// A scene in `mode` with at most two of its backgrounds enabled.
Scene few_layers_scene(Rng& r, u32 mode) {
    Scene s;
    // Sparse, so that layers and sprites leave holes the layers behind show through.
    for (auto& b : s.vram) b = r.chance(40) ? 0 : static_cast<u8>(r.next());
    for (auto& b : s.pal) b = static_cast<u8>(r.next());
    for (int n = 0; n < 128; ++n) {
        if (r.chance(50)) continue;  // stays hidden
        const u16 kind = static_cast<u16>(r.chance(30) ? 0x0400 : (r.chance(10) ? 0x0800 : 0));
        const u16 a0 = static_cast<u16>(r.below(160) | kind | (r.below(3) << 14) |
                                        (r.chance(15) ? 0x0300 : 0));
        const u16 a1 = static_cast<u16>(r.below(512) | (r.below(4) << 14));
        const u16 tile = static_cast<u16>(mode >= 3 ? 512 + r.below(512) : r.below(1024));
        const u16 a2 = static_cast<u16>(tile | (r.below(4) << 10) | (r.below(16) << 12));
        s.sprite(n, a0, a1, a2);
    }
    static constexpr u16 kLayers[6] = {0xF, 0x7, 0xC, 0x4, 0x4, 0x4};
    u16 enabled = 0;
    for (int n = 0; n < 4; ++n) {
        const u16 bit = static_cast<u16>(1u << n);
        if ((kLayers[mode] & bit) && std::popcount(enabled) < 2 && r.chance(60)) enabled |= bit;
    }
    s.dispcnt =
        static_cast<u16>(mode | 0x1040 | (enabled << 8) | (r.chance(50) ? (r.below(8) << 13) : 0) |
                         (r.chance(20) ? 0x0010 : 0));
    // Priorities from a narrow range, so that ties between the two occur.
    const u32 priorities = r.chance(50) ? 2 : 4;
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r.next() & 0xFFCC) | r.below(priorities)));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r.below(512)));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r.below(512)));
    }
    for (u32 bg = 2; bg < 4; ++bg) {
        if (r.chance(50)) {
            s.identity_affine_bg(static_cast<int>(bg));
        } else {
            // Rotated and moved, so that an unwrapped layer leaves columns undrawn.
            const u32 base = 0x20 + 0x10 * (bg - 2);
            s.reg16(base, static_cast<u16>(200 + r.below(100)));
            s.reg16(base + 2, static_cast<u16>(r.below(160) - 80));
            s.reg16(base + 4, static_cast<u16>(r.below(160) - 80));
            s.reg16(base + 6, static_cast<u16>(200 + r.below(100)));
            s.reg32(base + 8, r.below(0x8000) - 0x4000);
            s.reg32(base + 12, r.below(0x8000) - 0x4000);
        }
    }
    s.reg16(0x40, static_cast<u16>((r.below(240) << 8) | r.below(241)));
    s.reg16(0x42, static_cast<u16>((r.below(240) << 8) | r.below(241)));
    s.reg16(0x44, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    s.reg16(0x46, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    s.reg16(0x48, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4A, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x50, static_cast<u16>(r.next() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>((r.below(20) << 8) | r.below(20)));
    s.reg16(0x54, static_cast<u16>(r.below(20)));
    return s;
}

struct VectorPath {
    explicit VectorPath(bool baseline) { gba::ppu_force_baseline_vectors(baseline); }
    ~VectorPath() { gba::ppu_force_baseline_vectors(false); }
};

class PpuFewLayerRows : public PpuGlobalsGuard, public ::testing::WithParamInterface<bool> {
  protected:
    VectorPath path_{GetParam()};
};

TEST_P(PpuFewLayerRows, EveryModeMatchesTheReference) {
    for (u32 seed = 0; seed < 72; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(6000 + seed);
        const Scene s = few_layers_scene(r, seed % 6);
        // Every third frame widened, by margins whose sum runs through the
        // row widths modulo sixteen.
        const u32 extra = seed % 3 == 0 ? seed % 16 + 8 : 0;
        ASSERT_TRUE(same_as_reference(s, extra / 2, extra - extra / 2));
    }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, PpuFewLayerRows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Baseline") : std::string("Wide");
                         });

}  // namespace
