// Whole-frame rendering cost of the picture unit for a heavy tiled scene,
// the affine and the bitmap modes, natively and widened; and the cost of
// display timing over a frame, stepped event by event as the device catch-up
// does and in one stretch as for a halted guest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gba/ppu/ppu.h"
#include "gba/ppu/vector_path.h"

namespace {

// The memories a scene needs, as the plain byte arrays render_scanline takes. The display control
// word is held apart from `io` because it is passed as its own argument. The fixed seed makes a
// scene the same each time it is built, and every draw advances it, so adding or moving a call to
// next() changes all data drawn later.
struct Memory {
    std::vector<std::uint8_t> io = std::vector<std::uint8_t>(0x400, 0);
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(0x18000, 0);
    std::vector<std::uint8_t> oam = std::vector<std::uint8_t>(0x400, 0);
    std::vector<std::uint8_t> pal = std::vector<std::uint8_t>(0x400, 0);
    std::uint16_t dispcnt = 0;
    std::uint32_t seed = 12345;

    // A linear congruential generator modulo 2^32. The low bits of such a generator repeat quickly
    // (the lowest just alternates), so the bottom eight are dropped and 24 remain.
    std::uint32_t next() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    // Stores the low 16 bits, low byte first as the guest does. A negative value cast to unsigned
    // thus becomes its two's complement: -90 is stored as 0xFFA6.
    void reg16(std::uint32_t off, std::uint32_t v) {
        io[off] = static_cast<std::uint8_t>(v);
        io[off + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void oam16(std::uint32_t off, std::uint32_t v) {
        oam[off] = static_cast<std::uint8_t>(v);
        oam[off + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void noise(std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) vram[i] = static_cast<std::uint8_t>(next());
    }
    // Random colours in both palettes and random bytes in video RAM below `vram_end`.
    void noise_scene(std::uint32_t vram_end) {
        for (std::uint32_t i = 0; i < 0x400; ++i) pal[i] = static_cast<std::uint8_t>(next());
        noise(0, vram_end);
    }
    // Fills all 128 object entries, then the 32 affine parameter groups woven between them, then
    // the object tiles. The shape is drawn modulo 3 because the fourth value is prohibited. A
    // window sprite drops the semi-transparent bit, as both together would select the prohibited
    // object mode.
    void sprites(bool bitmap_mode) {
        for (std::uint32_t i = 0; i < 128; ++i) {
            const std::uint32_t affine = (i % 8 == 0) ? 0x0300 : 0;  // some double-size affine
            const std::uint32_t semi = (i % 5 == 0) ? 0x0400 : 0;
            const std::uint32_t window = (i % 31 == 0) ? 0x0800 : 0;
            const std::uint32_t a0 = (next() % 160) | affine | (window ? window : semi) |
                                     ((next() % 3) << 14) | ((i % 3 == 0) ? 0x2000 : 0);
            // Bits 9 to 13 mean the parameter group for an affine sprite, but bits 12 and 13 are
            // the flips for a plain one. Using i % 32 there serves both: sprite 8 takes group 8,
            // sprite 9 (0x1200) is flipped horizontally.
            const std::uint32_t a1 = (next() % 512) | ((next() % 4) << 14) | ((i % 32) << 9);
            // In the bitmap modes the picture occupies the memory of object tiles 0 to 511, so
            // only numbers from 512 up can be shown; here they reach 911.
            const std::uint32_t tile = bitmap_mode ? 512 + next() % 400 : next() % 1024;
            const std::uint32_t a2 = tile | ((next() % 4) << 10) | ((next() % 16) << 12);
            oam16(i * 8, a0);
            oam16(i * 8 + 2, a1);
            oam16(i * 8 + 4, a2);
        }
        // Each group's four values sit in the last halfword of four successive entries, which the
        // loop above leaves alone. They are 8.8 fixed point: 200 is a step of about 0.78 texels
        // per pixel, a slight enlargement.
        for (std::uint32_t g = 0; g < 32; ++g) {
            oam16(g * 32 + 6, 200 + g);
            oam16(g * 32 + 14, 40);
            oam16(g * 32 + 22, static_cast<std::uint32_t>(-40));
            oam16(g * 32 + 30, 200 + g);
        }
        noise(0x10000, 0x18000);
    }
    // Matrix in 8.8 fixed point, then the low halves of the reference point. The high halves stay
    // zero, so the start is positive: 0x3400 is 52 and 0x1200 is 18. A larger `angle_step` makes
    // the matrix rotate more.
    void affine_regs(std::uint32_t base, int angle_step) {
        reg16(base + 0, 230);
        reg16(base + 2, static_cast<std::uint32_t>(-90 - angle_step));
        reg16(base + 4, 90 + angle_step);
        reg16(base + 6, 230);
        reg16(base + 8, 0x3400);
        reg16(base + 12, 0x1200);
    }
};

Memory heavy_tiled_scene() {
    Memory m;
    m.noise_scene(0x10000);
    m.dispcnt = 0xFF40;  // mode 0, all layers, sprites (1D), WIN0, WIN1, OBJ window
    for (std::uint32_t n = 0; n < 4; ++n) {
        // Priority n, tile block 1 for odd layers, 256 colours for layer 2, maps from block 24 up,
        // and double width for layers 2 and 3, whose maps need two blocks each. Layer 2 comes to
        // 0x5C82.
        const std::uint32_t cnt = n | ((n & 1) << 2) | ((n == 2) ? 0x80 : 0) | ((24 + 2 * n) << 8) |
                                  ((n & 2) ? 0x4000 : 0);
        m.reg16(0x08 + 2 * n, cnt);
        m.reg16(0x10 + 4 * n, 17 * n + 3);
        m.reg16(0x12 + 4 * n, 11 * n + 5);
    }
    // Keep tile numbers inside character memory for the 256-colour layer.
    for (std::uint32_t i = 0xC000; i < 0x10000; i += 2) m.vram[i + 1] &= 0xF1;
    // Two overlapping windows: WIN0 spans x 32 to 160 and y 16 to 128, WIN1 x 96 to 224 and y 64
    // to 152.
    m.reg16(0x40, 0x20A0);
    m.reg16(0x44, 0x1080);
    m.reg16(0x42, 0x60E0);
    m.reg16(0x46, 0x4098);
    // Each region hides something different: WIN0 drops BG3, WIN1 drops BG2, and the object window
    // drops the sprites, so layer masks change along a line.
    m.reg16(0x48, 0x3B37);
    m.reg16(0x4A, 0x2F3F);
    m.reg16(0x50, 0x3F43);  // alpha blending, every layer a target
    m.reg16(0x52, 0x0A06);
    m.sprites(false);
    return m;
}

// Affine map entries are single bytes naming tiles 0 to 255, so the noise needs no masking as in
// the tiled scene.
Memory affine_scene() {
    Memory m;
    m.noise_scene(0x10000);
    m.dispcnt = 0x1C42;                                   // mode 2, BG2, BG3, sprites
    m.reg16(0x0C, 0x0001 | (16 << 8) | 0x2000 | 0x8000);  // 512 x 512, wrap
    m.reg16(0x0E, 0x0006 | (20 << 8) | 0x4000);           // 256 x 256, no wrap
    m.affine_regs(0x20, 0);
    m.affine_regs(0x30, 40);
    m.reg16(0x50, 0x0C48);
    m.reg16(0x52, 0x0808);
    m.sprites(false);
    return m;
}

Memory bitmap_scene() {
    Memory m;
    // A mode 3 picture takes 240 x 160 x 2 bytes, up to 0x12C00, so this covers it. The later
    // sprite noise overwrites everything from 0x10000, which also holds the picture's last lines.
    m.noise_scene(0x14000);
    m.dispcnt = 0x1443;  // mode 3, BG2, sprites (1D)
    m.affine_regs(0x20, 10);
    // Brightness decrease on BG2, by the 6 sixteenths set below.
    m.reg16(0x50, 0x00C4);
    m.reg16(0x54, 6);
    m.sprites(true);
    return m;
}

// The scene is built by the caller before timing starts and is only read here. One renderer serves
// all iterations, and each margin is passed for both sides.
void run_frames(benchmark::State& state, const Memory& m, std::uint32_t margin_x,
                std::uint32_t margin_y) {
    gba::GbaPpu ppu;
    ppu.set_view_margins(margin_x, margin_x, margin_y, margin_y);
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (std::uint32_t line = 0; line < 160; ++line) {
            ppu.render_scanline(line, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(),
                                m.pal.data());
        }
        // Comes after the last line and before presented_frame is read, so finishing the frame is
        // part of the measured time.
        ppu.mark_framebuffer_latched();
        benchmark::DoNotOptimize(ppu.presented_frame.data());
        ++frames;
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_HeavyTiledNative(benchmark::State& s) {
    run_frames(s, heavy_tiled_scene(), 0, 0);
}
void BM_HeavyTiledWide(benchmark::State& s) {
    // 120 extra pixels on each side make a line of 480, twice the native 240.
    run_frames(s, heavy_tiled_scene(), 120, 0);
}
void BM_AffineNative(benchmark::State& s) {
    run_frames(s, affine_scene(), 0, 0);
}
void BM_AffineWide(benchmark::State& s) {
    run_frames(s, affine_scene(), 120, 0);
}
void BM_BitmapNative(benchmark::State& s) {
    run_frames(s, bitmap_scene(), 0, 0);
}
void BM_BitmapWide(benchmark::State& s) {
    run_frames(s, bitmap_scene(), 120, 0);
}

// Each tick goes exactly as far as the next event, until the frame counter moves. The event bits
// are gathered so that the results of the ticks stay in use.
void BM_FrameTimingByEvents(benchmark::State& state) {
    gba::GbaPpu ppu;
    std::uint32_t events = 0;
    for (auto _ : state) {
        const std::uint64_t frame = ppu.frame_count;
        while (ppu.frame_count == frame) events |= ppu.tick(ppu.cycles_until_next_event(), 100);
    }
    benchmark::DoNotOptimize(events);
}
void BM_FrameTimingHalted(benchmark::State& state) {
    gba::GbaPpu ppu;
    std::uint32_t events = 0;
    // 280,896 cycles are one whole frame: 228 lines of 1,232 cycles.
    for (auto _ : state) events |= ppu.tick(280896, 100);
    benchmark::DoNotOptimize(events);
}

BENCHMARK(BM_HeavyTiledNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeavyTiledWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AffineNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AffineWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitmapNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitmapWide)->Unit(benchmark::kMicrosecond);
// The same frames with the renderer held to each lower vector level the host
// has, as hosts without the wider instructions run them: "_Avx2", "_Baseline".
[[maybe_unused]] const bool g_capped_levels_registered = [] {
    struct Frame {
        const char* name;
        Memory (*scene)();
        std::uint32_t margin_x;
    };
    // Holds functions, not built scenes, so a scene is only made when its benchmark runs. The
    // names repeat those registered above, so a filter on one name also picks up its capped
    // variants.
    static const Frame kFrames[] = {
        {"BM_HeavyTiledNative", heavy_tiled_scene, 0},
        {"BM_HeavyTiledWide", heavy_tiled_scene, 120},
        {"BM_AffineNative", affine_scene, 0},
        {"BM_AffineWide", affine_scene, 120},
        {"BM_BitmapNative", bitmap_scene, 0},
        {"BM_BitmapWide", bitmap_scene, 120},
    };
    const std::pair<gba::PpuVectorLevel, const char*> levels[] = {
        {gba::PpuVectorLevel::kAvx2, "_Avx2"}, {gba::PpuVectorLevel::kBaseline, "_Baseline"}};
    for (const auto& [level, suffix] : levels) {
        // Needs the levels ordered from low to high. A host whose own level is kAvx2 skips that
        // entry, which would repeat the uncapped run, and registers only the baseline.
        if (gba::ppu_host_vector_level() <= level) continue;
        for (const Frame& f : kFrames) {
            // Runs during static initialisation, before main starts the benchmarks. The lambda
            // outlives this loop, so it copies the frame and the level.
            benchmark::RegisterBenchmark(
                (std::string(f.name) + suffix).c_str(),
                [f, level = level](benchmark::State& s) {
                    gba::ppu_cap_vector_level(level);
                    run_frames(s, f.scene(), f.margin_x, 0);
                    // The cap is global to the process. Raising it to the top level again keeps it
                    // from slowing the benchmarks that run afterwards.
                    gba::ppu_cap_vector_level(gba::PpuVectorLevel::kAvx512);
                })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    // The value is unused; it gives the static variable an initialiser, which is what makes the
    // registration run.
    return true;
}();

BENCHMARK(BM_FrameTimingByEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTimingHalted)->Unit(benchmark::kMicrosecond);

}  // namespace
