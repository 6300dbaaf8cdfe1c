// Speed of the guest CPU runtime on a cartridge of compiled C: the demo
// game's first seconds, played under the demo-input key pattern from the
// state the BIOS leaves, on the static back end (the build's default
// translation) and on the interpreter back end, in guest instructions and
// frames per second.
//
// As in bench_runtime, the guest instructions of the span are counted once
// on the interpreter back end; both back ends run the same instructions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "guest/demo_image.h"
#include "guest/open_bios_image.h"
#include "heal/self_heal.h"
#include "runtime/diag_logs.h"
#include "runtime/runtime.h"
#include "support/file_bytes.h"
#include "support/guest_instruction_count.h"

namespace {

constexpr uint64_t kFrames = 120;

const std::vector<uint8_t>& cart_image() {
    static const std::vector<uint8_t> rom = test_support::read_file_bytes(CORVANE_DEMO_PATH);
    return rom;
}

const std::vector<uint8_t>& bios_image() {
    static const std::vector<uint8_t> bios = test_support::read_file_bytes(CORVANE_OPEN_BIOS_PATH);
    return bios;
}

// The demo-input driver's default pattern: keys held in frame f (active high).
uint16_t demo_input_keys(uint64_t f) {
    static const uint16_t kButtons[12] = {8, 1, 1, 128, 1, 16, 2, 1, 32, 1, 64, 2};
    if ((f / 6) % 2 == 1) return 0;
    return kButtons[(f / 12) % 12];
}

// One machine with the demo cartridge and its SRAM, started in the state the
// BIOS leaves, with the default translation's tables installed; each new
// frame gets the keys of the pattern.
struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    gba::GbaBios bios;
    const std::vector<uint8_t>& rom = cart_image();
    corvane::SliceCounters counters;

    explicit Machine(bool interpreted) {
        const std::vector<uint8_t>& b = bios_image();
        std::memcpy(bios.image.data(), b.data(), std::min(b.size(), bios.image.size()));
        bios.loaded = true;
        bus->bios = &bios;
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        bus->save.configure_sram(0x8000);
        bus->io.ppu = ppu.get();
        bus->io.dma_bus = bus.get();
        runtime_init(bus.get());
        corvane::runtime_reset_state();
        corvane::set_active_bus(bus.get());
        corvane::set_active_ppu(ppu.get());
        corvane::runtime_set_dispatch_tables(kDispatchTable, kDispatchTableLen, kBiosDispatchTable,
                                             kBiosDispatchTableLen);
        corvane::self_heal_reset();
        g_force_interp = interpreted ? 1 : 0;
        g_cpu = ArmCpuState{};
        g_cpu.R[13] = 0x03007F00;
        g_cpu.R[15] = 0x08000000;
        g_cpu.cpsr = 0x1F;
        g_cpu.banked_sp[0] = 0x03007F00;
        g_cpu.banked_sp[2] = 0x03007FA0;
        g_cpu.banked_sp[3] = 0x03007FE0;
        bus->io.set_keyinput(0x3FF);
        gba::GbaBus* keys_bus = bus.get();
        gba::GbaPpu* keys_ppu = ppu.get();
        corvane::runtime_set_frame_start_hook([keys_bus, keys_ppu] {
            keys_bus->io.set_keyinput(uint16_t(~demo_input_keys(keys_ppu->frame_count) & 0x3FF));
        });
        corvane::runtime_refresh_fast_paths();
    }

    ~Machine() {
        g_force_interp = 0;
        corvane::runtime_set_frame_start_hook(nullptr);
        corvane::set_active_bus(nullptr);
        corvane::set_active_ppu(nullptr);
        runtime_shutdown();
    }

    void run_frames(uint64_t frames) {
        while (ppu->frame_count < frames) corvane::runtime_run_slice(counters);
    }
};

// Guest instructions in the span, counted one by one on the interpreter.
uint64_t instructions_in_span() {
    static const uint64_t n = [] {
        Machine m(true);
        return corvane_test::count_guest_instructions([&] { m.run_frames(kFrames); });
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
        m.run_frames(kFrames);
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
