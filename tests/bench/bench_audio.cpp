// Throughput of the sound unit: one second of guest time with every channel
// and both FIFOs sounding, and the shadow mixer rendering twelve voices.
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/mp2k_fixture.h"
#include "gba/audio/gba_audio.h"

namespace {

constexpr uint32_t kCyclesPerSecond = 16777216;

void start_everything(gba::GbaAudio& a, uint16_t soundbias) {
    a.write_io8(0x84, 0x80);
    a.write_io16(0x80, 0xFF77);
    a.write_io16(0x82, 0x770E);  // both FIFOs full volume on both sides; B on timer 1
    a.write_io16(0x88, soundbias);
    a.write_io8(0x60, 0x27);
    a.write_io16(0x62, 0xF7A0);
    a.write_io16(0x64, 0x8500);
    a.write_io16(0x68, 0xA380);
    a.write_io16(0x6C, 0x8321);
    a.write_io8(0x70, 0x40);
    for (int i = 0; i < 16; ++i) a.write_io8(0x90 + i, static_cast<uint8_t>(i * 29));
    a.write_io8(0x70, 0x80);
    a.write_io8(0x73, 0x20);
    a.write_io16(0x74, 0x8640);
    a.write_io16(0x78, 0xF100);
    a.write_io16(0x7C, 0x8021);
}

void BM_SoundUnitOneSecond(benchmark::State& state) {
    const uint16_t bias = static_cast<uint16_t>(state.range(0));
    gba::GbaAudio a;
    start_everything(a, bias);
    int16_t out[4096];
    uint32_t word = 0x01234567;
    uint64_t samples = 0;
    for (auto _ : state) {
        const uint64_t before = a.samples_generated;
        // Timers overflow once per 1024 cycles (16,384 Hz streams); refills
        // arrive as the I/O block would deliver them.
        for (uint32_t c = 0; c < kCyclesPerSecond; c += 1024) {
            a.tick(1024);
            for (int t = 0; t < 2; ++t) {
                a.timer_overflow(t);
                if (a.fifo_needs_dma(t)) {
                    for (int w = 0; w < 4; ++w) a.write_io32(t ? 0xA4 : 0xA0, word += 0x9E3779B9);
                }
            }
            if ((c & 0x3FFFF) == 0) a.drain_samples(out, 4096);
        }
        samples += a.samples_generated - before;
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundUnitOneSecond)->Arg(0x0200)->Arg(0x4200)->Arg(0xC200)->Unit(benchmark::kMillisecond);

void BM_ShadowRender(benchmark::State& state) {
    mp2k_fixture::Machine m;
    // Twelve note starts on the fixture's looping wave, each at its own pitch.
    uint8_t* si = &m.iwram[mp2k_fixture::kSoundInfo & 0x7FFF];
    si[5] = 0x40;  // reverb on
    si[6] = 12;
    for (int i = 1; i < 12; ++i) {
        std::memcpy(si + 80 + 64 * i, si + 80, 64);
        mp2k_fixture::put32(si + 80 + 64 * i + 32, 40000 + 9000 * i);
    }
    gba::Mp2kShadow shadow;
    shadow.set_output_rate(65536, 1097);
    shadow.init({gba::Mp2kSig{0, mp2k_fixture::kMainRam}});
    const gba::MemView view = m.view();
    shadow.frame_hook(view, 1097, shadow.hook_addrs[0]);
    std::string message;
    float left = 0, right = 0;
    uint64_t samples = 0;
    for (auto _ : state) {
        for (int i = 0; i < 65536; ++i) {
            shadow.render(view, static_cast<int8_t>(i), static_cast<int8_t>(-i), left, right, message);
            if ((i % 1097) == 1096) shadow.frame_hook(view, samples + i, shadow.hook_addrs[0]);
        }
        samples += 65536;
        benchmark::DoNotOptimize(left);
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadowRender)->Unit(benchmark::kMillisecond);

}  // namespace
