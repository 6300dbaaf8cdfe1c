// Pictures end to end: a cartridge sets up a scene from guest code on the
// machine bus, the display draws it line by line as time passes, and the
// frame it presents must be, pixel by pixel, what the scene's own rules say
// (each cartridge's source states the rules these expectations follow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
#include "ppu_reference/reference_renderer.h"

namespace {

using ppu_test::Rgb;
using ppu_test::rgb15;

// The palette rule of the tile and sprite cartridges.
uint16_t scene_palette(int bank, int i) {
    return static_cast<uint16_t>(((i * 4) & 31) | (((bank * 10 + i) & 31) << 5) |
                                 (((31 - i) & 31) << 10));
}

// Draws every line the picture unit draws once more with the reference
// renderer, from the same registers and memory, and compares every frame the
// unit latches.
class ReferenceCheck : public gba::PpuObserver {
  public:
    explicit ReferenceCheck(const gba::GbaPpu& ppu) : ppu_(ppu) {
        ref_.set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
    }
    void on_scanline(const gba::GbaPpu& ppu, std::uint32_t line, std::uint16_t dispcnt,
                     const std::uint8_t* io, const std::uint8_t* vram, const std::uint8_t* oam,
                     const std::uint8_t* palette) override {
        // The unit latches its affine reference points after telling us, so
        // its records still hold the state this line starts from.
        ref_.affine_ref[0] = ppu.affine_ref[0];
        ref_.affine_ref[1] = ppu.affine_ref[1];
        ref_.render_scanline(line, dispcnt, io, vram, oam, palette);
    }
    void on_frame_latched() override {
        ++frames;
        if (std::memcmp(ppu_.presented_frame.data(), ref_.frame.data(), ppu_.view_bytes()) != 0) {
            ++differing_frames;
        }
    }
    int frames = 0;
    int differing_frames = 0;

  private:
    const gba::GbaPpu& ppu_;
    ppu_reference::ReferencePpu ref_;
};

struct Margins {
    uint32_t left, right, top, bottom;
};

// Runs the cartridge to its verdict and returns the native frame it left.
// Every frame drawn on the way must match the reference renderer's.
std::vector<uint8_t> run_scene(const char* path, Margins margins = {0, 0, 0, 0}) {
    std::vector<uint8_t> rom;
    std::string error;
    EXPECT_TRUE(corvane::load_cart_image(path, rom, error)) << error;
    corvane::MachineRun machine;
    EXPECT_TRUE(machine.load_cart(std::move(rom), 0, error)) << error;
    machine.ppu().set_view_margins(margins.left, margins.right, margins.top, margins.bottom);
    ReferenceCheck check(machine.ppu());
    machine.ppu().observer = &check;
    machine.start_boot_skip();
    const corvane::RunResult res = machine.run(5'000'000);
    EXPECT_EQ(res.end, corvane::RunEnd::IdleLoop) << "stopped at " << std::hex << res.pc;
    const corvane::Verdict v = machine.verdict();
    EXPECT_TRUE(v.present);
    EXPECT_EQ(v.value, 0u);
    const gba::GbaPpu& ppu = machine.ppu();
    EXPECT_TRUE(ppu.frame_latched);
    EXPECT_GT(check.frames, 0);
    EXPECT_EQ(check.differing_frames, 0) << "of " << check.frames << " frames";
    machine.ppu().observer = nullptr;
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

// Every scene cartridge in widened views too; margin rows and columns show
// whatever the scene's maps, walks and sprites put there, by the same rules
// as the reference renderer.
TEST(PpuScenes, EveryFrameOfEverySceneMatchesTheReferenceWidened) {
    const char* scenes[] = {CORVANE_SCENE_TILES_PATH,        CORVANE_SCENE_SPRITES_PATH,
                            CORVANE_SCENE_BITMAP3_PATH,      CORVANE_SCENE_BITMAP4_PATH,
                            CORVANE_SCENE_WINDOW_BLEND_PATH, CORVANE_SCENE_AFFINE_PATH};
    const Margins views[] = {{120, 120, 0, 0}, {37, 5, 19, 8}};
    for (const char* path : scenes) {
        for (const Margins& m : views) {
            SCOPED_TRACE(std::string(path) + " margins " + std::to_string(m.left) + "," +
                         std::to_string(m.right) + "," + std::to_string(m.top) + "," +
                         std::to_string(m.bottom));
            run_scene(path, m);
        }
    }
}

}  // namespace
