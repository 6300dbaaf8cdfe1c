// Self-heal overlays on the dispatch path and at compile time:
// overlay_try_dispatch as dispatch calls it for an address without a
// translation (overlays off; on with nothing installed there; on and
// running the installed overlay, for the cartridge and for code in RAM,
// whose bytes are checked at every run; the bridge interpreting the same
// function for scale), and the latency of compiling and loading one function
// with each compiler, small and large.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "finder/finder_asm.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "heal/overlay_compiler.h"
#include "heal/overlay_loader.h"
#include "heal/self_heal.h"
#include "platform/child_process.h"
#include "runtime/runtime.h"
#include "support/runtime_machine.h"

namespace {

constexpr uint32_t kLeaf = 0x08100000;    // movs r0, #1; bx lr
constexpr uint32_t kLarge = 0x08101000;   // 128 data-processing instructions, then bx lr
constexpr uint32_t kOther = 0x08102000;   // never installed
constexpr uint32_t kRamLeaf = 0x03000400; // the leaf, copied to IWRAM

fasm::Image code_image() {
    fasm::Image img(0x08000000, 0x110000);
    img.thumb(kLeaf, {fasm::t_movs(0, 1), fasm::t_bx(14)});
    uint32_t at = kLarge;
    for (int i = 0; i < 128; ++i) at = img.thumb(at, {fasm::t_add(i % 8, (i + 1) % 8, (i + 3) % 8)});
    img.thumb(at, {fasm::t_bx(14)});
    img.thumb(kOther, {fasm::t_movs(0, 2), fasm::t_bx(14)});
    return img;
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvane_bench_XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The runtime over a bus with the image in the cartridge slot.
struct Machine {
    fasm::Image image = code_image();
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();

    Machine() {
        bus->rom = image.bytes.data();
        bus->rom_size = image.bytes.size();
        test_support::attach_to_runtime(*bus, *ppu);
        corvane::runtime_set_dispatch_tables(nullptr, 0, nullptr, 0);
        corvane::self_heal_reset();
        g_cpu = ArmCpuState{};
        g_cpu.cpsr = 0x1F | 0x20;
        std::memcpy(bus->iwram + (kRamLeaf - 0x03000000), image.data() + (kLeaf - image.base), 4);
        corvane::runtime_refresh_fast_paths();
    }
    ~Machine() {
        corvane::overlay_loader_shutdown();
        corvane::set_active_bus(nullptr);
        corvane::set_active_ppu(nullptr);
        runtime_shutdown();
    }
};

void quiet_setenv(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// Overlays on (tcc, synchronous), with the leaf installed for the
// cartridge and for RAM when `install` is set.
void start_overlays(const TempDir& tmp, bool install) {
    quiet_setenv("CORVANE_SELFHEAL_RECOMPILE", "1");
    quiet_setenv("CORVANE_HEAL_BACKEND", "tcc");
    quiet_setenv("CORVANE_SYNC_OVERLAY_HEAL", "1");
    quiet_setenv("CORVANE_RAM_OVERLAY_HEAL", "1");
    std::fflush(stdout);
    corvane::overlay_loader_init(tmp / "cache", "0123456789abcdef0123456789abcdef01234567", nullptr);
    if (install) {
        corvane::overlay_request_compile(kLeaf, true);
        corvane::overlay_request_compile(kRamLeaf, true);
    }
}

void stop_overlays() {
    corvane::overlay_loader_shutdown();
    for (const char* v : {"CORVANE_SELFHEAL_RECOMPILE", "CORVANE_HEAL_BACKEND", "CORVANE_SYNC_OVERLAY_HEAL",
                          "CORVANE_RAM_OVERLAY_HEAL"})
        ::unsetenv(v);
}

// The question dispatch asks for an address without a translation.
void ask(benchmark::State& state, uint32_t pc) {
    int ran = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pc);
        ran += overlay_try_dispatch(pc, 1);
    }
    if (ran != 0) state.SkipWithError("an overlay ran");
}

// Running the overlay: it returns to its caller through the call-return
// stack, as it would to a translated caller, so every iteration pushes the
// return address and the overlay's own return dispatches to it.
void run(benchmark::State& state, uint32_t pc) {
    int ran = 0;
    for (auto _ : state) {
        g_cpu.R[14] = 0x08000AB0;
        runtime_call_push_return(0x08000AB0);
        ran += overlay_try_dispatch(pc, 1);
    }
    if (int64_t(ran) != int64_t(state.iterations())) state.SkipWithError("the overlay did not run");
}

void BM_TryDispatchOverlaysOff(benchmark::State& state) {
    Machine m;
    ask(state, kOther);
}

void BM_TryDispatchNothingInstalledThere(benchmark::State& state) {
    Machine m;
    TempDir tmp;
    start_overlays(tmp, true);
    ask(state, kOther);
    stop_overlays();
}

// Arg 0: the cartridge's overlay; 1: the same code in IWRAM.
void BM_TryDispatchRunsTheOverlay(benchmark::State& state) {
    if (corvane::platform::find_on_path("tcc").empty()) {
        state.SkipWithError("tcc not installed");
        return;
    }
    Machine m;
    TempDir tmp;
    start_overlays(tmp, true);
    const uint32_t pc = state.range(0) ? kRamLeaf : kLeaf;
    if (!corvane::overlay_query(pc, true, nullptr)) {
        state.SkipWithError("the overlay was not installed");
        stop_overlays();
        return;
    }
    run(state, pc);
    stop_overlays();
}

// For scale: what the same call costs when the bridge interprets it.
void BM_BridgeInterpretsTheSameFunction(benchmark::State& state) {
    Machine m;
    for (auto _ : state) {
        g_cpu.R[14] = 0x08000AB0;
        runtime_call_push_return(0x08000AB0);
        runtime_bridge_interpret(kLeaf, 1, 0, 0);
    }
}

GbaOverlayCallbacks runtime_callbacks() {
    GbaOverlayCallbacks cb{};
    cb.version = GBA_OVERLAY_ABI_VERSION;
#define B_DATA(type, slot, global) cb.slot = &global;
#define B_FN(ret, name, entry, params, args) cb.name = &entry;
    GBA_OVERLAY_SLOTS(B_DATA, B_FN)
#undef B_DATA
#undef B_FN
    return cb;
}

// Arg 0: compiler (0 tcc, 1 g++); arg 1: function (0 leaf, 1 large).
void BM_CompileLatency(benchmark::State& state) {
    const bool gcc = state.range(0) != 0;
    if (corvane::platform::find_on_path(gcc ? "g++" : "tcc").empty()) {
        state.SkipWithError("compiler not installed");
        return;
    }
    Machine m;
    TempDir tmp;
    const std::string dir = tmp / "cache";
    std::filesystem::create_directory(dir);
    const GbaOverlayCallbacks cb = runtime_callbacks();
    corvane::OverlayWorkItem item;
    item.address = state.range(1) ? kLarge : kLeaf;
    item.thumb = true;
    item.image = m.image.data();
    item.size = m.image.size();
    item.base = m.image.base;
    const auto backend = gcc ? corvane::HealBackend::Gcc : corvane::HealBackend::Tcc;
    uint64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration compiles: nothing is cached under a fresh folder.
        const std::string fresh = dir + "/" + std::to_string(n++);
        std::filesystem::create_directory(fresh);
        state.ResumeTiming();
        corvane::OverlayCompiled out;
        std::string error;
        if (!corvane::overlay_compile_one(item, fresh, &cb, true, backend, &out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_TryDispatchOverlaysOff);
BENCHMARK(BM_TryDispatchNothingInstalledThere);
BENCHMARK(BM_TryDispatchRunsTheOverlay)->Arg(0)->Arg(1)->ArgName("ram");
BENCHMARK(BM_BridgeInterpretsTheSameFunction);
BENCHMARK(BM_CompileLatency)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"gcc", "large"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // the work is the compiler's, in a child process
    ->MinTime(1.0);
