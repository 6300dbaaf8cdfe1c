// Frames per second of one speed cartridge (tests/cart/c_patterns/bench_*.c:
// the same frame of work waited for in a `while (1);`, in VBlankIntrWait or
// by polling, an HBlank handler in IWRAM or in ROM, a CPU-bound renderer) on
// the static and on the interpreter back end, with idle-loop elision on as
// the program runs. The build makes one executable per cartridge
// (bench_pattern_<name>), each linking that cartridge's translation.
//
// Each timed span starts past the cartridge's set-up and verdict, so that it
// holds only the frames the cartridge repeats for ever. The guest
// instructions of a frame are counted once on the interpreter back end, which
// runs every pass of a waiting loop: on the waiting patterns they count the
// passes, not the work. tests/bench/frame_cost.py counts the same frames in
// host instructions.
#include <benchmark/benchmark.h>

#include <vector>

#include "guest/open_bios_image.h"
#include "support/guest_instruction_count.h"
#include "support/guest_machine.h"
#include CORVANE_PATTERN_IMAGE_HEADER

namespace {

// Past the set-up and the verdict of every speed cartridge.
constexpr uint64_t kWarmUpFrames = 60;
constexpr uint64_t kFrames = 120;
constexpr uint32_t kVerdictAddr = 0x03007E00;
constexpr uint32_t kVerdictMagicAddr = 0x03007E04;
constexpr uint32_t kVerdictMagic = 0x54445256;

struct Machine : test_support::GuestMachine {
    explicit Machine(bool interpreted)
        : test_support::GuestMachine(CORVANE_PATTERN_CART_PATH, CORVANE_OPEN_BIOS_PATH,
                                     {.interpreted = interpreted}) {
        corvane::runtime_set_idle_elision(true);
    }

    // Empty when the cartridge left its verdict and every check passed.
    const char* verdict_failure() {
        if (bus->load32(kVerdictMagicAddr) != kVerdictMagic) return "the cartridge left no verdict";
        if (bus->load32(kVerdictAddr) != 0) return "a check of the cartridge failed";
        return nullptr;
    }
};

uint64_t instructions_per_span() {
    static const uint64_t n = [] {
        Machine m(true);
        m.run_to_frame(kWarmUpFrames);
        return corvane_test::count_guest_instructions(
            [&] { m.run_to_frame(kWarmUpFrames + kFrames); });
    }();
    return n;
}

void run_pattern(benchmark::State& state, bool interpreted) {
    const uint64_t insns = instructions_per_span();
    uint64_t spans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Machine m(interpreted);
        m.run_to_frame(kWarmUpFrames);
        if (const char* failure = m.verdict_failure()) {
            state.SkipWithError(failure);
            break;
        }
        state.ResumeTiming();
        m.run_to_frame(kWarmUpFrames + kFrames);
        ++spans;
    }
    state.SetLabel(CORVANE_PATTERN_NAME);
    state.counters["guest_insns_per_frame"] = double(insns) / double(kFrames);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kFrames * spans), benchmark::Counter::kIsRate);
}

void BM_PatternStatic(benchmark::State& state) { run_pattern(state, false); }
void BM_PatternInterpreter(benchmark::State& state) { run_pattern(state, true); }

}  // namespace

BENCHMARK(BM_PatternStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternInterpreter)->Unit(benchmark::kMillisecond);
