// Cost of the host side per frame: colour correction of a frame, a whole
// present (conversion, texture upload, scaler, present) on SDL's software
// renderer, and resampler throughput.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/audio_bridge.h"
#include "host/color_lut.h"
#include "host/host_window.h"

namespace {

// Three bytes per pixel, filled from the top byte of a 32-bit multiplicative hash, so neighbouring
// bytes differ widely and each run sees the same picture. The cast keeps bits 24 to 31 of the
// product: i = 1 gives 0x9E, i = 2 gives 0x3C.
std::vector<uint8_t> test_frame(int w, int h) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return f;
}

// The last argument of 0 keeps a value already in the environment, so a run can still choose a
// real driver from outside. SDL reads these when it starts up, so this has to come before the
// window is opened.
void headless() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
}

void BM_ColorCorrectFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = 160;
    const corvane::runtime::ColorLut lut({corvane::runtime::ScreenKind::Frontlit, -1.0, 0});
    const std::vector<uint8_t> in = test_frame(w, h);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        lut.map_rgb888(in.data(), out.data(), w, h);
        benchmark::DoNotOptimize(out.data());
    }
    // Pixels of one iteration; the library multiplies by the iteration count and divides by the
    // time. At width 240 that is 38,400 a frame.
    state.counters["pixels_per_s"] =
        benchmark::Counter(static_cast<double>(w * h), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColorCorrectFrame)->Arg(240)->Arg(400);

// Args: view width, window scale, screen model (0 raw, 1 frontlit), sharp scaler.
void BM_PresentFrame(benchmark::State& state) {
    headless();
    const int w = static_cast<int>(state.range(0)), h = 160;
    const int scale = static_cast<int>(state.range(1));
    corvane::HostWindow window;
    if (!window.open(scale, w, h, "bench", state.range(2) ? "frontlit" : "raw", false,
                     state.range(3) != 0, false, false)) {
        state.SkipWithError("window did not open");
        return;
    }
    if (state.range(3)) {
        // A window that is not a whole multiple of the view: the sharp path.
        SDL_Window* sdl = nullptr;
        // The window's SDL handle is looked up by trying the small ids SDL hands out from 1
        // upwards; the last one found is used.
        for (Uint32 id = 1; id < 64; ++id)
            if (SDL_Window* found = SDL_GetWindowFromID(id)) sdl = found;
        // Adds half a view to each side: 400 x 160 at scale 3 becomes 1400 x 560, which is 3.5
        // times the view.
        SDL_SetWindowSize(sdl, w * scale + w / 2, h * scale + h / 2);
    }
    const std::vector<uint8_t> frame = test_frame(w, h);
    for (auto _ : state) window.present(frame.data());
    window.close();
}
BENCHMARK(BM_PresentFrame)
    ->Args({240, 3, 0, 0})
    ->Args({240, 3, 1, 0})
    ->Args({400, 3, 1, 0})
    ->Args({400, 3, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// One second of game audio (65,536 frames) through the bridge to a device rate.
void BM_ResamplerSecond(benchmark::State& state) {
    corvane::rab_config c;
    corvane::rab_config_host_window(&c, 65536.0, static_cast<double>(state.range(0)));
    corvane::rab_bridge b{};
    corvane::rab_init(&b, &c);
    // 65,536 frames over 60 pushes is about 1,092 each, so one iteration pushes 65,520 frames,
    // just under a second.
    std::vector<int16_t> in(1092);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i) * 0.0959));
    std::vector<int16_t> out(1024);
    // Output blocks of 1,024 that fall due per push, a fraction: about 0.78 at 48,000 Hz.
    const double pulls_per_push = 1092.0 / 65536.0 * static_cast<double>(state.range(0)) / 1024.0;
    double owed = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < 60; ++f) {
            corvane::rab_push(&b, in.data(), static_cast<int>(in.size()));
            // The remainder carries over, also between iterations, so pulls keep pace with pushes
            // on average. At 0.78 the first push pulls nothing; the second brings the debt to
            // 1.56, pulls one block and leaves 0.56.
            for (owed += pulls_per_push; owed >= 1; owed -= 1) {
                corvane::rab_pull(&b, out.data(), 1024);
                frames += 1024;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    corvane::rab_free(&b);
}
BENCHMARK(BM_ResamplerSecond)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
