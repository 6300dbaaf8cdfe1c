// Speed of the guest CPU runtime on the whole machine: the benchmark
// cartridge's busy work on the static back end (its translated code) and on
// the interpreter back end, in guest instructions and frames per second, and
// its three kinds of VBlank spin with and without idle-loop elision.
//
// Guest instructions are counted once on the interpreter back end (one
// instruction per run slice) for a fixed span of guest cycles; both back ends
// run the same instructions in the same cycles, so the static back end's
// rate is that count over its own time.
#include <benchmark/benchmark.h>

#include <vector>

#include "guest/bench_cart_image.h"
#include "guest/open_bios_image.h"
#include "support/guest_instruction_count.h"
#include "support/guest_machine.h"

namespace {

constexpr uint32_t kModeAddr = 0x02000000;
constexpr uint32_t kFramesAddr = 0x02000008;

// The benchmark cartridge doing the work `mode` selects.
struct Machine : test_support::GuestMachine {
    Machine(uint32_t mode, bool interpreted, bool elision)
        : test_support::GuestMachine(CORVANE_BENCH_CART_PATH, CORVANE_OPEN_BIOS_PATH,
                                     {.interpreted = interpreted}) {
        corvane::runtime_set_idle_elision(elision);
        bus->store32(kModeAddr, mode);
    }

    uint32_t frames() { return bus->load32(kFramesAddr); }
};

constexpr uint64_t kSpan = 10 * corvane::kFrameCycles;  // ten frames of busy work

// Guest instructions in the span, counted one by one on the interpreter.
uint64_t instructions_in_span() {
    static const uint64_t n = [] {
        Machine m(0, true, true);
        return corvane_test::count_guest_instructions([&] { m.run_cycles(kSpan); });
    }();
    return n;
}

void run_work(benchmark::State& state, bool interpreted) {
    const uint64_t insns = instructions_in_span();
    uint64_t spans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Machine m(0, interpreted, true);
        state.ResumeTiming();
        m.run_cycles(kSpan);
        ++spans;
    }
    state.SetItemsProcessed(int64_t(insns * spans));
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns * spans), benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(10 * spans), benchmark::Counter::kIsRate);
}

void BM_BusyWorkStatic(benchmark::State& state) { run_work(state, false); }
void BM_BusyWorkInterpreter(benchmark::State& state) { run_work(state, true); }

// Frames of a guest that spins for VBlank: arg 0 the kind (1 VCOUNT,
// 2 DISPSTAT, 3 RAM flag), arg 1 elision on.
void BM_SpinForVblank(benchmark::State& state) {
    const uint32_t mode = uint32_t(state.range(0));
    const bool elision = state.range(1) != 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Machine m(mode, false, elision);
        state.ResumeTiming();
        m.run_cycles(30 * uint64_t(corvane::kFrameCycles));
        frames += m.frames();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_BusyWorkStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyWorkInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpinForVblank)
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->ArgNames({"kind", "elision"})
    ->Unit(benchmark::kMillisecond);
