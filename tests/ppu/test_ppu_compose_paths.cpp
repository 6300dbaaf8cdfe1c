// The composer's row paths against the reference renderer: every row width
// modulo sixteen (the last group of a row ends at the row exactly, and nothing
// is written past the frame), every colour effect and coefficient with and
// without sprites and windows, rows whose effects bits margin hooks moved,
// keyed rows under a screen overlay, and pillarboxed rows, on both the wide
// and the baseline vector path.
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
namespace fp = gba::foreign_presentation_internal;

// A scene whose every stage has work and whose colour effects are chosen:
// `effect` is the BLDCNT effect (0..3); coefficients run past 16 now and then.
Scene effects_scene(Rng& r, u32 effect) {
    Scene s;
    // Sparse enough that the backdrop and layers further back show through.
    for (auto& b : s.vram) b = r.chance(45) ? 0 : static_cast<u8>(r.next());
    for (auto& b : s.pal) b = static_cast<u8>(r.next());
    for (int n = 0; n < 128; ++n) {
        if (r.chance(40)) continue;  // stays hidden
        const u16 mode = static_cast<u16>(r.chance(30) ? 0x0400 : (r.chance(10) ? 0x0800 : 0));
        const u16 a0 = static_cast<u16>(r.below(160) | mode | (r.below(3) << 14) |
                                        (r.chance(20) ? 0x0100 : 0));
        const u16 a1 = static_cast<u16>(r.below(512) | (r.below(4) << 14));
        const u16 a2 = static_cast<u16>(r.below(1024) | (r.below(4) << 10) | (r.below(16) << 12));
        s.sprite(n, a0, a1, a2);
    }
    static constexpr u16 kModes[] = {0, 0, 1, 2, 3, 4};
    s.dispcnt = static_cast<u16>(kModes[r.below(6)] | 0x1040 | (r.below(16) << 8) |
                                 (r.chance(60) ? (r.below(8) << 13) : 0));
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>(r.next() & 0xFFCF));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r.below(512)));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r.below(512)));
    }
    for (u32 bg = 2; bg < 4; ++bg) s.identity_affine_bg(static_cast<int>(bg));
    s.reg16(0x40, static_cast<u16>((r.below(240) << 8) | r.below(241)));
    s.reg16(0x42, static_cast<u16>((r.below(240) << 8) | r.below(241)));
    s.reg16(0x44, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    s.reg16(0x46, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    s.reg16(0x48, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4A, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x50, static_cast<u16>((r.next() & 0x3F3F) | (effect << 6)));
    const u32 top = r.chance(15) ? 31 : 17;
    s.reg16(0x52, static_cast<u16>((r.below(top) << 8) | r.below(top)));
    s.reg16(0x54, static_cast<u16>(r.chance(15) ? 31 : r.below(17)));
    return s;
}

struct VectorPath {
    explicit VectorPath(bool baseline) { gba::ppu_force_baseline_vectors(baseline); }
    ~VectorPath() { gba::ppu_force_baseline_vectors(false); }
};

// Renders whole frames with both units into buffers with a guard behind the
// frame, and compares them.
::testing::AssertionResult same_as_reference(const Scene& s, u32 left, u32 right, u32 top,
                                             u32 bottom) {
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    ppu.set_view_margins(left, right, top, bottom);
    ref.set_view_margins(left, right, top, bottom);
    constexpr std::size_t kGuard = 64;
    const std::size_t bytes = ppu.view_bytes();
    std::vector<u8> got(bytes + kGuard, 0xCD), want(bytes, 0x5A);
    ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    for (std::size_t k = bytes; k < bytes + kGuard; ++k) {
        if (got[k] != 0xCD) {
            return ::testing::AssertionFailure()
                   << "byte " << (k - bytes) << " past the frame written";
        }
    }
    return same_pixels(got.data(), want.data(), bytes, ppu.view_width());
}

class PpuComposePaths : public PpuGlobalsGuard, public ::testing::WithParamInterface<bool> {
  protected:
    VectorPath path_{GetParam()};
};

// Every width modulo 16, up to the widest view, with the native picture last
// in the frame so that the row's last group ends at the end of the buffer.
TEST_P(PpuComposePaths, EveryRowWidthEndsExactly) {
    for (u32 extra = 0; extra < 40; ++extra) {
        SCOPED_TRACE("extra columns " + std::to_string(extra));
        Rng r(100 + extra);
        const Scene s = effects_scene(r, extra % 4);
        const u32 left = extra / 2 + (extra >= 36 ? 150 : 0);
        const u32 right = extra - extra / 2 + (extra >= 36 ? 150 : 0);
        ASSERT_TRUE(same_as_reference(s, left, right, 0, 0));
    }
}

TEST_P(PpuComposePaths, EveryEffectAndCoefficient) {
    for (u32 seed = 0; seed < 48; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(2000 + seed);
        Scene s = effects_scene(r, seed % 4);
        if (seed % 8 >= 6) s.dispcnt &= static_cast<u16>(~0xE000);   // no windows
        if (seed % 12 == 5) s.dispcnt &= static_cast<u16>(~0x1000);  // no sprites
        ASSERT_TRUE(same_as_reference(s, 0, 0, 0, 0));
    }
}

// A hook that moves samples of every layer about and out of the native
// picture, so that their effects bits come from elsewhere.
int move_samples(std::uint32_t bg, std::int32_t x, std::int32_t row, std::int32_t* x_out,
                 std::int32_t* y_out) {
    const u32 h = (static_cast<u32>(x) * 2654435761u) ^ (bg * 40503u) ^ static_cast<u32>(row);
    if (h % 3 == 0) return 0;
    *x_out = static_cast<std::int32_t>((h >> 8) % 300) - 30;
    *y_out = row + static_cast<std::int32_t>((h >> 20) % 9) - 4;
    return 1;
}

TEST_P(PpuComposePaths, MovedEffectsKeyedAndPillarboxedRows) {
    std::vector<u16> pixels(64 * 64);
    std::vector<u8> weights(64 * 64);
    for (u32 seed = 0; seed < 36; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ws_reset_hooks();
        fp::clear();
        Rng r(3000 + seed);
        Scene s = effects_scene(r, seed % 4);
        s.dispcnt = static_cast<u16>((s.dispcnt & ~7u) | 0x0F00);  // mode 0, every layer
        GbaForeignScreenOverlay overlay{};
        switch (seed % 3) {
            case 0:
                g_ws_bg_xy_provider = move_samples;
                g_ws_bg_xy_provider_layers = 0xF;
                break;
            case 1:
                for (auto& p : pixels) p = static_cast<u16>(r.next());
                for (auto& w : weights) w = static_cast<u8>(r.below(18));
                overlay.kind = 1;
                overlay.pixels = pixels.data();
                overlay.weights = weights.data();
                overlay.x = static_cast<std::int16_t>(r.below(200));
                overlay.y = static_cast<std::int16_t>(r.below(120));
                overlay.width = overlay.height = overlay.stride = 64;
                fp::set_screen_overlay(&overlay);
                break;
            default:
                g_ws_pillarbox = seed % 2;
                g_ws_pillarbox_left = 1;
                g_ws_pillarbox_right = (seed / 3) % 2;
                break;
        }
        const u32 left = 3 + seed, right = 20 - seed % 7;
        ASSERT_TRUE(same_as_reference(s, left, right, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, PpuComposePaths, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Baseline") : std::string("Wide");
                         });

}  // namespace
