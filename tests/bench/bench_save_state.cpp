// Time to save and to load a whole machine state: in memory (rewind
// points) and through a file (slots, suspend; the file is synced to the
// disk before it replaces the old one). The machine runs the demo cartridge
// for two seconds first, so every device holds a state from a real game.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "debug/save_state.h"
#include "guest/demo_image.h"
#include "guest/open_bios_image.h"
#include "support/guest_machine.h"

namespace {

// The demo cartridge on its translation, two seconds into its run from the
// BIOS's reset vector.
struct Machine : test_support::GuestMachine {
    uint64_t frame_mark = 0;

    Machine()
        : test_support::GuestMachine(CORVANE_DEMO_PATH, CORVANE_OPEN_BIOS_PATH,
                                     {.from_reset = true, .sram_size = 32768}) {
        while (ppu->frame_count < 120) {
            corvane::runtime_run_slice(counters);
            frame_mark = ppu->frame_count;
        }
    }

    corvane::debug::SnapshotContext context() {
        corvane::debug::SnapshotContext ctx;
        ctx.bus = bus.get();
        ctx.ppu = ppu.get();
        ctx.rom_sha1 = CORVANE_DEMO_SHA1;
        ctx.steps = &counters.slices;
        ctx.cycles = &counters.halted_cycles;
        ctx.sync_frames = &frame_mark;
        return ctx;
    }
};

Machine& machine() {
    static Machine m;
    return m;
}

std::vector<uint8_t> image() {
    std::vector<uint8_t> out;
    std::string error;
    if (!corvane::debug::save_state_bytes(&out, machine().context(), &error)) std::abort();
    return out;
}

std::string temp_state_path() {
    return (std::filesystem::temp_directory_path() /
            ("corvane_bench_" + std::to_string(::getpid()) + ".state"))
        .string();
}

void report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["state_bytes"] = double(bytes);
}

void BM_SaveInMemory(benchmark::State& state) {
    const corvane::debug::SnapshotContext ctx = machine().context();
    std::vector<uint8_t> out;
    std::string error;
    for (auto _ : state) {
        if (!corvane::debug::save_state_bytes(&out, ctx, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out.size());
}

void BM_LoadInMemory(benchmark::State& state) {
    const corvane::debug::SnapshotContext ctx = machine().context();
    const std::vector<uint8_t> saved = image();
    std::string error;
    for (auto _ : state) {
        if (!corvane::debug::load_state_bytes(saved.data(), saved.size(), ctx, &error))
            state.SkipWithError(error.c_str());
    }
    report(state, saved.size());
}

void BM_SaveToFile(benchmark::State& state) {
    const corvane::debug::SnapshotContext ctx = machine().context();
    const std::string path = temp_state_path();
    std::string error;
    for (auto _ : state) {
        if (!corvane::debug::save_state(path.c_str(), ctx, &error))
            state.SkipWithError(error.c_str());
    }
    report(state, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BM_LoadFromFile(benchmark::State& state) {
    const corvane::debug::SnapshotContext ctx = machine().context();
    const std::string path = temp_state_path();
    std::string error;
    if (!corvane::debug::save_state(path.c_str(), ctx, &error)) std::abort();
    for (auto _ : state) {
        if (!corvane::debug::load_state(path.c_str(), ctx, &error))
            state.SkipWithError(error.c_str());
    }
    report(state, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_SaveInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMicrosecond);
