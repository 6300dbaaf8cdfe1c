// Sprite painting against the reference renderer at every vector level the
// host has (each paints sprite rows its own way): every size and shape in
// both colour depths and all four flips, regular and affine (double size
// too) sprites across the screen's edges and the widened view's, sprites
// whose tiles run out of video RAM, the mosaic bit, semi-transparent and
// OBJ-window sprites, all priorities over backgrounds that hide sprites
// where two of them are nearer, and lines crowded with all 128 sprites;
// natively and widened (with the native-column clip and with margin
// sprite pixels too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

struct View {
    const char* name;
    u32 left, right;
    bool native_clip;
    bool margin_sprites;
};

constexpr View kViews[] = {
    {"native", 0, 0, false, false},
    {"widened", 72, 40, false, false},
    {"widened, native clip", 24, 96, true, false},
    {"widened, margin sprites", 56, 8, false, true},
};

std::vector<WsMarginPixel> g_margin_pixels;

const WsMarginPixel* margin_pixels(std::int32_t, std::int32_t* start_x, std::int32_t* count) {
    *start_x = -80;
    *count = static_cast<std::int32_t>(g_margin_pixels.size());
    return g_margin_pixels.data();
}

// Columns where sprites start: across both screen edges (x is 9 bits, so
// 448..511 lie left of column 0) and out in the widened margins.
constexpr u32 kEdgeColumns[] = {0,   1,   7,   100, 183, 200, 225, 233, 239, 240,
                                250, 300, 384, 448, 449, 456, 480, 500, 505, 511};
// Rows where sprites start: the top edge (y wraps at 256) and the bottom.
constexpr u32 kEdgeRows[] = {0, 1, 100, 130, 152, 159, 200, 224, 240, 250, 255};

// Shared by every scene: noise tiles with transparent texels, four text
// layers of random priorities that may sit in front of sprites, windows
// that hide sprites in some columns (the OBJ window among them), and
// random colour effects.
Scene base_scene(Rng& r, bool bitmap) {
    Scene s;
    for (auto& b : s.vram) b = r.chance(30) ? 0 : r.byte();
    for (auto& b : s.pal) b = r.byte();
    s.dispcnt =
        static_cast<u16>((bitmap ? 3 + r.below(3) : r.below(2)) | 0x1000 | (r.below(16) << 8) |
                         (r.chance(50) ? 0x40 : 0) | (r.below(8) << 13));
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r.next() & 0xFF43) | n << 2));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r.next()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r.next()));
    }
    s.identity_affine_bg(2);
    s.reg16(0x40, static_cast<u16>(r.below(240) << 8 | r.below(241)));
    s.reg16(0x42, static_cast<u16>(r.below(240) << 8 | r.below(241)));
    s.reg16(0x44, static_cast<u16>(r.below(160) << 8 | r.below(161)));
    s.reg16(0x46, static_cast<u16>(r.below(160) << 8 | r.below(161)));
    s.reg16(0x48, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4A, static_cast<u16>(r.next() & 0x3F3F));
    s.reg16(0x4C, static_cast<u16>(r.next()));  // mosaic sizes
    s.reg16(0x50, static_cast<u16>(r.next() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>(r.below(17) << 8 | r.below(17)));
    s.reg16(0x54, static_cast<u16>(r.below(17)));
    for (int g = 0; g < 32; ++g) {
        // Shrinking, growing, turning and mirroring walks, and still ones.
        const bool still = r.chance(10);
        s.affine_group(g, static_cast<int16_t>(still ? 0 : r.range(-600, 600)),
                       static_cast<int16_t>(r.range(-300, 300)),
                       static_cast<int16_t>(r.range(-300, 300)),
                       static_cast<int16_t>(still ? 0 : r.range(-600, 600)));
    }
    return s;
}

// Attribute 0 of a sprite at row y: mode 0..2, the mosaic bit now and then.
u16 attr0(Rng& r, u32 y, u32 shape, bool c256, u32 affine_bits) {
    const u32 mode = r.chance(15) ? 2 : r.chance(30) ? 1 : 0;
    return static_cast<u16>((y & 0xFF) | affine_bits | mode << 10 | (r.chance(20) ? 0x1000 : 0) |
                            (c256 ? 0x2000 : 0) | shape << 14);
}

u16 attr2(Rng& r, u32 tile) {
    return static_cast<u16>((tile & 0x3FF) | r.below(4) << 10 | r.below(16) << 12);
}

// Every shape and size in both depths with every flip, regular, at the
// screen's edges.
Scene every_regular_kind(Rng& r, bool bitmap) {
    Scene s = base_scene(r, bitmap);
    int n = 0;
    for (u32 shape = 0; shape < 3; ++shape) {
        for (u32 size = 0; size < 4; ++size) {
            for (u32 kind = 0; kind < 8; ++kind) {
                const bool c256 = (kind & 4) != 0;
                const u32 x = kEdgeColumns[r.below(std::size(kEdgeColumns))];
                const u32 y = kEdgeRows[r.below(std::size(kEdgeRows))];
                const u16 a1 = static_cast<u16>(x | (kind & 3) << 12 | size << 14);
                // Now and then tiles at the top of sprite memory, whose rows
                // run out of video RAM.
                const u32 tile = r.chance(15) ? 1023 - r.below(48)
                                              : (bitmap ? 512 : 0) + r.below(bitmap ? 512 : 1024);
                s.sprite(n++, attr0(r, y, shape, c256, 0), a1, attr2(r, tile));
            }
        }
    }
    return s;
}

// Affine sprites of every shape and size, half of them double size, in both
// depths, at the screen's edges.
Scene every_affine_kind(Rng& r, bool bitmap) {
    Scene s = base_scene(r, bitmap);
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (u32 shape = 0; shape < 3; ++shape) {
            for (u32 size = 0; size < 4; ++size) {
                for (u32 kind = 0; kind < 4; ++kind) {
                    const bool c256 = (kind & 1) != 0;
                    const u32 affine_bits = 0x100 | ((kind & 2) ? 0x200 : 0);
                    const u32 x = kEdgeColumns[r.below(std::size(kEdgeColumns))];
                    const u32 y = kEdgeRows[r.below(std::size(kEdgeRows))];
                    const u16 a1 = static_cast<u16>(x | r.below(32) << 9 | size << 14);
                    const u32 tile = r.chance(15)
                                         ? 1023 - r.below(128)
                                         : (bitmap ? 512 : 0) + r.below(bitmap ? 512 : 1024);
                    s.sprite(n++, attr0(r, y, shape, c256, affine_bits), a1, attr2(r, tile));
                }
            }
        }
    }
    return s;
}

// All 128 sprites, of any kind, on a band of a few rows.
Scene crowded_lines(Rng& r, bool bitmap) {
    Scene s = base_scene(r, bitmap);
    const u32 band = r.below(150);
    for (int n = 0; n < 128; ++n) {
        const bool affine = r.chance(25);
        const u32 affine_bits = affine ? 0x100 | (r.chance(50) ? 0x200 : 0) : 0;
        const u32 flips = affine ? r.below(32) << 9 : r.below(4) << 12;
        const u32 y = (band + r.below(12) + 256 - 32) & 0xFF;
        const u16 a1 = static_cast<u16>(r.below(512) | flips | r.below(4) << 14);
        const u32 tile = (bitmap ? 512 : 0) + r.below(bitmap ? 512 : 1024);
        s.sprite(n, attr0(r, y, r.below(3), r.chance(40), affine_bits), a1, attr2(r, tile));
    }
    return s;
}

using SceneMaker = Scene (*)(Rng&, bool);

struct SceneKind {
    const char* name;
    SceneMaker make;
};

constexpr SceneKind kScenes[] = {
    {"every regular kind", every_regular_kind},
    {"every affine kind", every_affine_kind},
    {"crowded lines", crowded_lines},
};

::testing::AssertionResult matches_reference(const Scene& s, const View& v, Rng& r) {
    ws_reset_hooks();
    g_ws_obj_native_clip = v.native_clip ? 1 : 0;
    if (v.margin_sprites) {
        g_margin_pixels.resize(400);
        for (WsMarginPixel& p : g_margin_pixels) {
            p = {static_cast<u16>(r.chance(10) ? 0x8000 : r.next() & 0x7FFF),
                 static_cast<u8>(r.below(5)), r.byte()};
        }
        g_ws_obj_margin_provider = margin_pixels;
    }
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    ppu.set_view_margins(v.left, v.right, 0, 0);
    ref.set_view_margins(v.left, v.right, 0, 0);
    std::vector<u8> got(ppu.view_bytes()), want(ref.view_bytes());
    ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ws_reset_hooks();
    return same_pixels(got.data(), want.data(), got.size(), ppu.view_width());
}

class PpuSpritePaths8 : public ::testing::TestWithParam<gba::PpuVectorLevel> {};

TEST_P(PpuSpritePaths8, EverySpriteKindMatchesReference) {
    const gba::PpuVectorLevel level = GetParam();
    if (gba::ppu_host_vector_level() < level) {
        GTEST_SKIP() << "the host has no " << vector_level_name(level) << " stages";
    }
    const CappedVectors capped(level);
    ASSERT_EQ(gba::ppu_vector_level(), level);
    for (const SceneKind& kind : kScenes) {
        for (const View& v : kViews) {
            for (u32 seed = 0; seed < 12; ++seed) {
                SCOPED_TRACE(std::string(kind.name) + ", " + v.name + ", seed " +
                             std::to_string(seed));
                Rng r(seed * 7919 + 31);
                const Scene s = kind.make(r, seed % 4 == 3);
                ASSERT_TRUE(matches_reference(s, v, r));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, PpuSpritePaths8, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
