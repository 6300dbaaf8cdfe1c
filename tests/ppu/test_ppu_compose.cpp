// The composer against the reference renderer, at every vector level the
// host has:
// - every row width modulo sixteen (the last group of a row ends at the row
//   exactly, and nothing is written past the frame), every colour effect and
//   coefficient with and without sprites and windows, rows whose effects
//   bits margin hooks moved, keyed rows under a screen overlay, and
//   pillarboxed rows;
// - rows with at most two backgrounds drawn, which composition resolves by
//   comparisons rather than through the row's table: every mode, backgrounds
//   of equal and of different priorities in both orders, layers that leave
//   columns undrawn, sprites of every priority and kind, windows and every
//   colour effect, native and widened;
// - palette edges: the AVX-512 level resolves rows of one to four
//   backgrounds by comparisons and reads colours from a palette held in
//   registers, 64 entries per permute, so the scenes draw colour entries at
//   and around the 64-entry boundaries and up to entry 511, through
//   256-colour and 16-colour layers and sprites, in every mode (the bitmap
//   modes and the widened view's filtered affine layers and margin sprites
//   give entries past 512, direct colours), with every colour effect,
//   natively and widened by margins whose sum runs through the row widths
//   modulo 32.
#include <gtest/gtest.h>

#include <array>
#include <bit>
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

class PpuCompose : public PpuAtVectorLevel {};

// WIN0 and WIN1 anywhere on the screen, any window controls.
void random_windows(Rng& r, Scene& s) {
    s.reg16(0x40, static_cast<u16>((r.below(240) << 8) | r.below(241)));
    s.reg16(0x42, static_cast<u16>((r.below(240) << 8) | r.below(241)));
    s.reg16(0x44, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    s.reg16(0x46, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    s.reg16(0x48, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4A, static_cast<u16>(r.next() & 0x3F3F));
}

// BG2 and BG3 each unrotated in `identity_percent` of the draws, else
// rotated, scaled by `scale_min` plus up to `scale_span` and moved, so that
// an unwrapped layer leaves columns undrawn.
void random_affine_layers(Rng& r, Scene& s, u32 identity_percent, u32 scale_min, u32 scale_span) {
    for (u32 bg = 2; bg < 4; ++bg) {
        if (r.chance(identity_percent)) {
            s.identity_affine_bg(static_cast<int>(bg));
        } else {
            const u32 base = 0x20 + 0x10 * (bg - 2);
            s.reg16(base, static_cast<u16>(scale_min + r.below(scale_span)));
            s.reg16(base + 2, static_cast<u16>(r.below(160) - 80));
            s.reg16(base + 4, static_cast<u16>(r.below(160) - 80));
            s.reg16(base + 6, static_cast<u16>(scale_min + r.below(scale_span)));
            s.reg32(base + 8, r.below(0x8000) - 0x4000);
            s.reg32(base + 12, r.below(0x8000) - 0x4000);
        }
    }
}

// ---- Row widths, effects and moved, keyed and pillarboxed rows ----------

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
    random_windows(r, s);
    s.reg16(0x50, static_cast<u16>((r.next() & 0x3F3F) | (effect << 6)));
    const u32 top = r.chance(15) ? 31 : 17;
    s.reg16(0x52, static_cast<u16>((r.below(top) << 8) | r.below(top)));
    s.reg16(0x54, static_cast<u16>(r.chance(15) ? 31 : r.below(17)));
    return s;
}

// Renders whole frames with both units into buffers with a guard behind the
// frame, and compares them.
::testing::AssertionResult same_as_reference_guarded(const Scene& s, u32 left, u32 right, u32 top,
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

// Every width modulo 16, up to the widest view, with the native picture last
// in the frame so that the row's last group ends at the end of the buffer.
TEST_P(PpuCompose, EveryRowWidthEndsExactly) {
    for (u32 extra = 0; extra < 40; ++extra) {
        SCOPED_TRACE("extra columns " + std::to_string(extra));
        Rng r(100 + extra);
        const Scene s = effects_scene(r, extra % 4);
        const u32 left = extra / 2 + (extra >= 36 ? 150 : 0);
        const u32 right = extra - extra / 2 + (extra >= 36 ? 150 : 0);
        ASSERT_TRUE(same_as_reference_guarded(s, left, right, 0, 0));
    }
}

TEST_P(PpuCompose, EveryEffectAndCoefficient) {
    for (u32 seed = 0; seed < 48; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(2000 + seed);
        Scene s = effects_scene(r, seed % 4);
        if (seed % 8 >= 6) s.dispcnt &= static_cast<u16>(~0xE000);   // no windows
        if (seed % 12 == 5) s.dispcnt &= static_cast<u16>(~0x1000);  // no sprites
        ASSERT_TRUE(same_as_reference_guarded(s, 0, 0, 0, 0));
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

TEST_P(PpuCompose, MovedEffectsKeyedAndPillarboxedRows) {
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
        ASSERT_TRUE(same_as_reference_guarded(s, left, right, 0, 0));
    }
}

// ---- Rows with at most two backgrounds ------------------------------------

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
    random_affine_layers(r, s, 50, 200, 100);
    random_windows(r, s);
    s.reg16(0x50, static_cast<u16>(r.next() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>((r.below(20) << 8) | r.below(20)));
    s.reg16(0x54, static_cast<u16>(r.below(20)));
    return s;
}

TEST_P(PpuCompose, FewLayerRowsOfEveryModeMatchTheReference) {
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

// ---- Palette edges and direct colours -------------------------------------

// Bytes that, as colour indices or nibble pairs, land on either side of the
// boundaries between 64-entry blocks of the palette.
constexpr std::array<u8, 16> kEdgeBytes = {0,   1,   62,  63,  64,  65,  126, 127,
                                           128, 129, 190, 191, 192, 193, 254, 255};

u8 edge_byte(Rng& r) {
    if (r.chance(25)) return 0;  // transparent: the layers behind show through
    return r.chance(70) ? kEdgeBytes[r.below(kEdgeBytes.size())] : r.byte();
}

// A scene in `mode` with `layers` of its backgrounds enabled (as many as
// the mode has, if fewer), effect `effect` in BLDCNT.
Scene edge_scene(Rng& r, u32 mode, int layers, u32 effect) {
    Scene s;
    for (auto& b : s.vram) b = edge_byte(r);
    // Every palette entry its own colour, bit 15 set in some.
    for (u32 e = 0; e < 512; ++e) s.bg_color(e, static_cast<u16>(r.next()));
    for (int n = 0; n < 128; ++n) {
        if (r.chance(40)) continue;  // stays hidden
        const u16 kind = static_cast<u16>(r.chance(30) ? 0x0400 : (r.chance(8) ? 0x0800 : 0));
        // 256-colour sprites reach entries 256..511 by their own index,
        // 16-colour ones by palette bank.
        const u16 colors = static_cast<u16>(r.chance(50) ? 0x2000 : 0);
        const u16 a0 = static_cast<u16>(r.below(160) | kind | colors | (r.below(3) << 14) |
                                        (r.chance(10) ? 0x0300 : 0));
        const u16 a1 = static_cast<u16>(r.below(512) | (r.below(4) << 14));
        const u16 tile = static_cast<u16>(mode >= 3 ? 512 + r.below(512) : r.below(1024));
        const u16 a2 = static_cast<u16>(tile | (r.below(4) << 10) | (r.below(16) << 12));
        s.sprite(n, a0, a1, a2);
    }
    static constexpr u16 kModeLayers[6] = {0xF, 0x7, 0xC, 0x4, 0x4, 0x4};
    u16 enabled = 0;
    for (u32 order = r.next(), k = 0; k < 4 && std::popcount(enabled) < layers; ++k) {
        const u16 bit = static_cast<u16>(1u << ((order + k) & 3));
        if (kModeLayers[mode] & bit) enabled |= bit;
    }
    s.dispcnt =
        static_cast<u16>(mode | 0x1040 | (enabled << 8) | (r.chance(40) ? (r.below(8) << 13) : 0) |
                         (r.chance(20) ? 0x0010 : 0));
    for (u32 n = 0; n < 4; ++n) {
        // 256-colour text layers in half the cases; priorities from a
        // narrow range so that ties occur.
        const u16 cnt = static_cast<u16>((r.next() & 0xFF4C) | (r.chance(50) ? 0x80 : 0) |
                                         r.below(r.chance(50) ? 2 : 4));
        s.reg16(0x08 + 2 * n, cnt);
        s.reg16(0x10 + 4 * n, static_cast<u16>(r.below(512)));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r.below(512)));
    }
    random_affine_layers(r, s, 40, 180, 120);
    random_windows(r, s);
    s.reg16(0x50, static_cast<u16>((r.next() & 0x3F3F) | (effect << 6)));
    s.reg16(0x52, static_cast<u16>((r.below(20) << 8) | r.below(20)));
    s.reg16(0x54, static_cast<u16>(r.below(20)));
    return s;
}

// Margin sprite pixels of every priority, in the direct-colour slot their
// rows take.
WsMarginPixel g_margin_pixels[96];

const WsMarginPixel* margin_pixels(std::int32_t row, std::int32_t* start, std::int32_t* count) {
    *start = -48 + (row % 7);
    *count = 96;
    return g_margin_pixels;
}

int filter_every_other_row(std::uint32_t, std::int32_t row, std::uint32_t, std::int32_t) {
    return row & 1;
}

TEST_P(PpuCompose, LayerCountsEffectsAndPaletteEdgesMatchTheReference) {
    ASSERT_EQ(gba::ppu_vector_level(), GetParam());
    for (u32 seed = 0; seed < 96; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(8000 + seed);
        // Mode 0 in half the scenes, as it alone has four layers.
        const u32 mode = seed % 2 == 0 ? 0 : seed / 2 % 6;
        const int layers = static_cast<int>(seed / 4 % 4) + 1;
        const Scene s = edge_scene(r, mode, layers, seed % 4);
        ASSERT_TRUE(same_as_reference(s, 0, 0));
        // Widened: the span's width modulo 32 runs through its values.
        const u32 extra = seed % 33 + 1;
        ASSERT_TRUE(same_as_reference(s, extra / 3, extra - extra / 3));
    }
}

TEST_P(PpuCompose, DirectColourRowsMatchTheReference) {
    for (auto& p : g_margin_pixels) p = {0, 4, 0};
    for (u32 seed = 0; seed < 48; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(9000 + seed);
        // Bitmap modes, and affine ones whose filtered layers and margin
        // sprites take direct colours in the widened view.
        static constexpr u32 kModes[4] = {3, 5, 1, 2};
        const u32 mode = kModes[seed % 4];
        const Scene s = edge_scene(r, mode, 2, seed / 4 % 4);
        ws_reset_hooks();
        ASSERT_TRUE(same_as_reference(s, 0, 0));
        if (r.chance(70)) {
            g_ws_affine_filter_enabled = 1;
            g_ws_affine_filter_provider = filter_every_other_row;
        }
        if (r.chance(60)) {
            for (auto& p : g_margin_pixels) {
                p = {static_cast<u16>(r.next() & (r.chance(10) ? 0xFFFF : 0x7FFF)),
                     static_cast<u8>(r.below(5)), static_cast<u8>(r.next())};
            }
            g_ws_obj_margin_provider = margin_pixels;
        }
        const u32 extra = 8 + seed % 40;
        ASSERT_TRUE(same_as_reference(s, extra / 2, extra - extra / 2));
    }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuCompose, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
