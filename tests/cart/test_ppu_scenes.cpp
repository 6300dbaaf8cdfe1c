// Pictures end to end: a cartridge sets up a scene from guest code on the
// machine bus, the display draws it line by line as time passes, and the
// frame it presents must be, pixel by pixel, what the scene's own rules say
// (each cartridge's source states the rules these expectations follow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gba/ppu/ppu.h"
#include "guest/scene_affine_image.h"
#include "guest/scene_bitmap3_image.h"
#include "guest/scene_bitmap4_image.h"
#include "guest/scene_sprites_image.h"
#include "guest/scene_tiles_image.h"
#include "guest/scene_window_blend_image.h"
#include "guest_image.h"
#include "machine_run.h"
#include "ppu/scene.h"

namespace {

using ppu_test::Rgb;
using ppu_test::rgb15;

// The palette rule of the tile and sprite cartridges.
uint16_t scene_palette(int bank, int i) {
    return static_cast<uint16_t>(((i * 4) & 31) | (((bank * 10 + i) & 31) << 5) |
                                 (((31 - i) & 31) << 10));
}

// Runs the cartridge to its verdict and returns the native frame it left.
std::vector<uint8_t> run_scene(const char* path) {
    std::vector<uint8_t> rom;
    std::string error;
    EXPECT_TRUE(corvane::load_cart_image(path, rom, error)) << error;
    corvane::MachineRun machine;
    EXPECT_TRUE(machine.load_cart(std::move(rom), 0, error)) << error;
    machine.start_boot_skip();
    const corvane::RunResult res = machine.run(5'000'000);
    EXPECT_EQ(res.end, corvane::RunEnd::IdleLoop) << "stopped at " << std::hex << res.pc;
    const corvane::Verdict v = machine.verdict();
    EXPECT_TRUE(v.present);
    EXPECT_EQ(v.value, 0u);
    const gba::GbaPpu& ppu = machine.ppu();
    EXPECT_TRUE(ppu.frame_latched);
    return {ppu.presented_frame.begin(),
            ppu.presented_frame.begin() + gba::GbaPpu::kNativeFrameBytes};
}

void expect_frame(const std::vector<uint8_t>& frame, const std::function<Rgb(int, int)>& want) {
    ASSERT_EQ(frame.size(), gba::GbaPpu::kNativeFrameBytes);
    EXPECT_TRUE(ppu_test::native_matches(frame, want));
}

TEST(PpuScenes, ScrolledTileBackgroundWithFlipsAndPaletteBanks) {
    const auto frame = run_scene(CORVANE_SCENE_TILES_PATH);
    expect_frame(frame, [](int x, int y) {
        const int sx = (x + 5) & 255, sy = (y + 3) & 255;
        const int tx = sx >> 3, ty = sy >> 3;
        const int tile = 1 + ((tx + ty) & 1);
        int px = sx & 7, py = sy & 7;
        if (tx % 3 == 0) px = 7 - px;
        if (ty % 4 == 1) py = 7 - py;
        const int index = tile == 1 ? px + 1 : py;
        if (index == 0) return rgb15(0x2108);
        return rgb15(scene_palette((tx >> 2) & 1, index));
    });
}

TEST(PpuScenes, SpritesClippedAtTheScreenEdges) {
    const auto frame = run_scene(CORVANE_SCENE_SPRITES_PATH);
    struct Sprite {
        int x, y, bank;
        bool hflip, vflip;
    };
    const Sprite sprites[] = {
        {232, 20, 0, false, false}, {-4, 100, 1, true, false}, {100, 150, 0, false, true}};
    expect_frame(frame, [&](int x, int y) {
        for (const Sprite& s : sprites) {
            int sx = x - s.x, sy = y - s.y;
            if (sx < 0 || sx > 15 || sy < 0 || sy > 15) continue;
            if (s.hflip) sx = 15 - sx;
            if (s.vflip) sy = 15 - sy;
            if (sx == sy) break;  // transparent diagonal; sprites do not overlap
            return rgb15(scene_palette(s.bank, (sx + sy) % 15 + 1));
        }
        return rgb15(0x4210);
    });
}

TEST(PpuScenes, DirectColourBitmap) {
    const auto frame = run_scene(CORVANE_SCENE_BITMAP3_PATH);
    expect_frame(frame, [](int x, int y) {
        return rgb15(
            static_cast<uint16_t>((x & 31) | ((y & 31) << 5) | ((((x + y) >> 3) & 31) << 10)));
    });
}

TEST(PpuScenes, PalettedBitmapShowsTheSelectedPage) {
    const auto frame = run_scene(CORVANE_SCENE_BITMAP4_PATH);
    expect_frame(frame, [](int x, int y) {
        const int i = (x ^ y) & 255;
        return rgb15(
            static_cast<uint16_t>((i & 31) | (((i >> 2) & 31) << 5) | (((255 - i) >> 3) << 10)));
    });
}

TEST(PpuScenes, WindowsCutLayersAndAlphaBlendsOutside) {
    const auto frame = run_scene(CORVANE_SCENE_WINDOW_BLEND_PATH);
    const uint16_t top = 20 | (10 << 5) | (5 << 10);
    const uint16_t under = 6 | (25 << 5) | (18 << 10);
    // EVA 6, EVB 12; green blends as a 6-bit value.
    auto mix = [](uint32_t t, uint32_t u, uint32_t max) {
        return std::min<uint32_t>(max, (t * 6 + u * 12 + 8) >> 4);
    };
    const uint16_t blended = static_cast<uint16_t>(
        mix(top & 31, under & 31, 31) |
        ((mix(((top >> 5) & 31) << 1, ((under >> 5) & 31) << 1, 63) >> 1) << 5) |
        (mix((top >> 10) & 31, (under >> 10) & 31, 31) << 10));
    expect_frame(frame, [&](int x, int y) {
        if (x >= 40 && x < 120 && y >= 30 && y < 90) return rgb15(under);
        if (x >= 160 && x < 200 && y >= 100 && y < 140) return rgb15(top);
        return rgb15(blended);
    });
}

TEST(PpuScenes, AffineBackgroundTurnedAQuarter) {
    const auto frame = run_scene(CORVANE_SCENE_AFFINE_PATH);
    expect_frame(frame, [](int x, int y) {
        const int sx = (200 - y) & 127, sy = (10 + x) & 127;
        const int tile = 1 + ((sx >> 3) + 2 * (sy >> 3)) % 3;
        const int i = 8 * tile + ((sx & 7) ^ (sy & 7));
        return rgb15(
            static_cast<uint16_t>((i & 31) | (((i * 3) & 31) << 5) | ((31 - (i & 31)) << 10)));
    });
}

}  // namespace
