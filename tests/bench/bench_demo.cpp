// Speed of the guest CPU runtime on a cartridge of compiled C: the demo
// game's first seconds, played under the demo-input key pattern from the
// state the BIOS leaves, on the static back end (the build's default
// translation) and on the interpreter back end, in guest instructions and
// frames per second.
//
// As in bench_runtime, the guest instructions of the span are counted once
// on the interpreter back end; both back ends run the same instructions.
#include <benchmark/benchmark.h>

#include <vector>

#include "guest/demo_image.h"
#include "guest/open_bios_image.h"
#include "support/guest_instruction_count.h"
#include "support/guest_machine.h"

namespace {

constexpr uint64_t kFrames = 120;

// The demo-input driver's default pattern: keys held in frame f (active high).
uint16_t demo_input_keys(uint64_t f) {
    static const uint16_t kButtons[12] = {8, 1, 1, 128, 1, 16, 2, 1, 32, 1, 64, 2};
    if ((f / 6) % 2 == 1) return 0;
    return kButtons[(f / 12) % 12];
}

// The demo cartridge with its SRAM; each new frame gets the keys of the
// pattern.
struct Machine : test_support::GuestMachine {
    explicit Machine(bool interpreted)
        : test_support::GuestMachine(CORVANE_DEMO_PATH, CORVANE_OPEN_BIOS_PATH,
                                     {.interpreted = interpreted, .sram_size = 0x8000}) {
        bus->io.set_keyinput(0x3FF);
        gba::GbaBus* keys_bus = bus.get();
        gba::GbaPpu* keys_ppu = ppu.get();
        corvane::runtime_set_frame_start_hook([keys_bus, keys_ppu] {
            keys_bus->io.set_keyinput(uint16_t(~demo_input_keys(keys_ppu->frame_count) & 0x3FF));
        });
    }
};

// Guest instructions in the span, counted one by one on the interpreter.
uint64_t instructions_in_span() {
    static const uint64_t n = [] {
        Machine m(true);
        return corvane_test::count_guest_instructions([&] { m.run_to_frame(kFrames); });
    }();
    return n;
}

void run_demo(benchmark::State& state, bool interpreted) {
    const uint64_t insns = instructions_in_span();
    uint64_t spans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Machine m(interpreted);
        state.ResumeTiming();
        m.run_to_frame(kFrames);
        ++spans;
    }
    state.SetItemsProcessed(int64_t(insns * spans));
    state.counters["guest_insns_per_span"] = double(insns);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns * spans), benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kFrames * spans), benchmark::Counter::kIsRate);
}

void BM_DemoStatic(benchmark::State& state) { run_demo(state, false); }
void BM_DemoInterpreter(benchmark::State& state) { run_demo(state, true); }

}  // namespace

BENCHMARK(BM_DemoStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoInterpreter)->Unit(benchmark::kMillisecond);
