// Regular sprites on the edges the sprite walk treats specially, against the
// reference renderer: tile rows that run past the end of video RAM (flipped
// and not, in 1D and 2D mapping, 16 and 256 colours), sprites cut by either
// edge of the row or of a widened view, and with the native-column clip of
// widened views. Random scenes seldom put many sprites exactly there.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

struct EdgeCase {
    const char* name;
    u32 left, right;  // view margins
    bool native_clip;
    bool bitmap_mode;
};

constexpr EdgeCase kCases[] = {
    {"native", 0, 0, false, false},
    {"native bitmap mode", 0, 0, false, true},
    {"widened", 37, 61, false, false},
    {"widened, native clip", 44, 20, true, false},
};

// Sprites crowded onto the ends of the row and of video RAM.
Scene edge_scene(std::mt19937& r, bool bitmap_mode) {
    Scene s;
    for (auto& b : s.vram) b = (r() % 4 == 0) ? 0 : static_cast<u8>(r());
    for (auto& b : s.pal) b = static_cast<u8>(r());
    s.dispcnt = static_cast<u16>((bitmap_mode ? 3 : 0) | 0x1F00 | (r() % 2 ? 0x40 : 0) |
                                 (r() % 2 ? 0xE000 : 0));
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>((r() & 0xFFC3) | n << 2));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r()));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r()));
    }
    s.identity_affine_bg(2);
    for (u32 off = 0x40; off < 0x56; off += 2) s.reg16(off, static_cast<u16>(r()));
    s.reg16(0x52, static_cast<u16>((r() % 17) << 8 | r() % 17));
    static constexpr int kEdgeX[] = {-60, -13, -7, -1, 0, 3, 233, 236, 239, 255, 400, 505};
    for (int n = 0; n < 128; ++n) {
        const u32 shape = r() % 3, size = r() % 4;
        const int x = kEdgeX[r() % std::size(kEdgeX)] + static_cast<int>(r() % 9) - 4;
        // Tile numbers near the top of sprite memory, so that rows of wide
        // or tall sprites reach past the end of video RAM.
        const u32 tile = (r() % 4 == 0) ? r() % 1024 : 1023 - r() % 96;
        const u16 a0 =
            static_cast<u16>((r() % 200) | (r() % 3) << 10 | (r() % 2) << 13 | shape << 14);
        const u16 a1 =
            static_cast<u16>((static_cast<u32>(x) & 0x1FF) | (r() % 4) << 12 | size << 14);
        const u16 a2 = static_cast<u16>(tile | (r() % 4) << 10 | (r() % 16) << 12);
        s.sprite(n, a0, a1, a2);
    }
    return s;
}

TEST(PpuSpritePaths, RegularSpritesAtRowAndMemoryEdgesMatchReference) {
    for (const EdgeCase& e : kCases) {
        for (u32 seed = 0; seed < 24; ++seed) {
            SCOPED_TRACE(std::string(e.name) + ", seed " + std::to_string(seed));
            std::mt19937 r(seed * 7919 + 17);
            const Scene s = edge_scene(r, e.bitmap_mode);
            ws_reset_hooks();
            g_ws_obj_native_clip = e.native_clip ? 1 : 0;
            gba::GbaPpu ppu;
            ppu_reference::ReferencePpu ref;
            ppu.set_view_margins(e.left, e.right, 0, 0);
            ref.set_view_margins(e.left, e.right, 0, 0);
            std::vector<u8> got(ppu.view_bytes()), want(ref.view_bytes());
            ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                       s.pal.data());
            ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                       s.pal.data());
            ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
        }
    }
    ws_reset_hooks();
}

}  // namespace
