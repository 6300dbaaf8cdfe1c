// Sprite painting against the reference renderer where the sprite pass
// takes its shortcuts: regular sprites of every decoding kind (16 and 256
// colours, either flip) crowded together with affine ones and with sprites
// whose tiles run past video RAM, all priorities over backgrounds of mixed
// priorities and windows that hide sprites in some columns; natively,
// widened, widened with the native-column clip and with margin sprite
// pixels; on the wide and the baseline vector paths. And the decoded
// sprite lists following the tile mapping when OAM itself stays the same.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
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
    bool margin_sprites;  // margin sprite pixels, which sprite numbers order
};

constexpr View kViews[] = {
    {"native", 0, 0, false, false},
    {"widened", 37, 61, false, false},
    {"widened, native clip", 52, 12, true, false},
    {"widened, margin sprites", 44, 29, false, true},
};

// Margin sprite pixels over the whole widened row, of every priority and
// tie-break order, some missing.
std::vector<WsMarginPixel> g_margin_pixels;

const WsMarginPixel* margin_pixels(std::int32_t, std::int32_t* start_x, std::int32_t* count) {
    *start_x = -60;
    *count = static_cast<std::int32_t>(g_margin_pixels.size());
    return g_margin_pixels.data();
}

// Four text layers of random priorities over noise tiles (a quarter of the
// texels transparent), random windows, and 128 sprites in a band of rows so
// that many overlap on every line.
Scene crowded_scene(std::mt19937& r) {
    Scene s;
    for (auto& b : s.vram) b = (r() % 4 == 0) ? 0 : static_cast<u8>(r());
    for (auto& b : s.pal) b = static_cast<u8>(r());
    s.dispcnt = static_cast<u16>((r() % 2) | 0x1F00 | (r() % 2 ? 0x40 : 0) | (r() % 4) << 13);
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r() & 0xFF43) | n << 2));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r()));
    }
    s.identity_affine_bg(2);
    for (u32 off = 0x40; off < 0x50; off += 2) s.reg16(off, static_cast<u16>(r()));
    s.reg16(0x50, static_cast<u16>(r() & 0x3FFF));
    s.reg16(0x52, static_cast<u16>((r() % 17) << 8 | r() % 17));
    for (int n = 0; n < 128; ++n) {
        const bool affine = r() % 5 == 0;
        const u32 shape = r() % 3, size = r() % 4;
        const u32 mode = r() % 8 == 0 ? 2 : r() % 3 == 0 ? 1 : 0;
        const u16 a0 = static_cast<u16>((40 + r() % 48) | (affine ? 0x100 | (r() % 2) << 9 : 0) |
                                        mode << 10 | (r() % 2) << 13 | shape << 14);
        const u16 flips = static_cast<u16>(affine ? (r() % 32) << 9 : (r() % 4) << 12);
        const u16 a1 = static_cast<u16>((r() % 512) | flips | size << 14);
        // Now and then tiles at the top of sprite memory, whose rows run out
        // of video RAM.
        const u32 tile = r() % 6 == 0 ? 1023 - r() % 64 : r() % 1024;
        const u16 a2 = static_cast<u16>(tile | (r() % 4) << 10 | (r() % 16) << 12);
        s.sprite(n, a0, a1, a2);
    }
    for (int g = 0; g < 32; ++g) {
        s.affine_group(g, static_cast<int16_t>(r() % 512 - 256),
                       static_cast<int16_t>(r() % 256 - 128), static_cast<int16_t>(r() % 256 - 128),
                       static_cast<int16_t>(r() % 512 - 256));
    }
    return s;
}

struct BaselineVectors {
    BaselineVectors() { gba::ppu_force_baseline_vectors(true); }
    ~BaselineVectors() { gba::ppu_force_baseline_vectors(false); }
};

::testing::AssertionResult matches_reference(const Scene& s, const View& v, std::mt19937& r) {
    ws_reset_hooks();
    g_ws_obj_native_clip = v.native_clip ? 1 : 0;
    if (v.margin_sprites) {
        g_margin_pixels.resize(380);
        for (WsMarginPixel& p : g_margin_pixels) {
            p = {static_cast<u16>(r() % 8 == 0 ? 0x8000 : r() & 0x7FFF), static_cast<u8>(r() % 5),
                 static_cast<u8>(r())};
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

TEST(PpuSpritePaths6, CrowdedSpritesMatchReferenceOnBothVectorPaths) {
    for (const bool baseline : {false, true}) {
        std::optional<BaselineVectors> forced;
        if (baseline) forced.emplace();
        for (const View& v : kViews) {
            for (u32 seed = 0; seed < 20; ++seed) {
                SCOPED_TRACE(std::string(baseline ? "baseline, " : "") + v.name + ", seed " +
                             std::to_string(seed));
                std::mt19937 r(seed * 104729 + 7);
                const Scene s = crowded_scene(r);
                ASSERT_TRUE(matches_reference(s, v, r));
            }
        }
    }
}

// The decoded sprites depend on the mapping as well as on OAM: the same OAM
// drawn in one mapping and then the other, whole frames and with the
// mapping switched between lines, must follow it.
TEST(PpuSpritePaths6, SameOamFollowsTheTileMapping) {
    std::mt19937 r(4242);
    Scene s = crowded_scene(r);
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (u32 line = 0; line < 160; ++line) {
            if (frame >= 2 && line % 16 == 0) s.dispcnt ^= 0x40;
            ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                s.pal.data());
            ref.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                s.pal.data());
        }
        ASSERT_EQ(0, std::memcmp(ppu.working_frame.data(), ref.frame.data(), 240 * 160 * 3));
        s.dispcnt ^= 0x40;
    }
}

}  // namespace
