// Guest memory traffic through the machine bus, per region, and one DMA
// transfer. Addresses walk a small window so the host caches stay warm and
// the figures show the bus's own cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gba/bus.h"

namespace {

struct Machine {
    Machine() : rom(16u << 20, 0x5A), bus(std::make_unique<gba::GbaBus>()) {
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        bus->io.dma_bus = bus.get();
    }
    std::vector<std::uint8_t> rom;
    std::unique_ptr<gba::GbaBus> bus;
};

Machine& machine() {
    static Machine m;
    return m;
}

// Reads through the inline path that the runtime's entry points take,
// walking a 1 KiB window in steps of the access width.
template <typename T>
void read_window(benchmark::State& state, std::uint32_t base) {
    gba::GbaBus& bus = *machine().bus;
    std::uint32_t off = 0;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        if constexpr (sizeof(T) == 1)
            sum += bus.load8(base + off);
        else
            sum += bus.load32(base + off);
        off = (off + sizeof(T)) & (0x400 - sizeof(T));
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_Read32(benchmark::State& state, std::uint32_t base) {
    read_window<std::uint32_t>(state, base);
}

void BM_Read8(benchmark::State& state, std::uint32_t base) {
    read_window<std::uint8_t>(state, base);
}

void BM_Write16(benchmark::State& state, std::uint32_t base) {
    gba::GbaBus& bus = *machine().bus;
    std::uint32_t off = 0;
    std::uint16_t v = 0;
    for (auto _ : state) {
        bus.store16(base + off, v++);
        off = (off + 2) & 0x3FE;
    }
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
}

// The interpreter's path: a virtual call through armv4t::Bus.
void BM_VirtualRead16Ewram(benchmark::State& state) {
    armv4t::Bus& bus = *machine().bus;
    std::uint32_t off = 0;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum += bus.read16(0x02000000 + off);
        off = (off + 2) & 0x3FE;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// I/O: a plain register and the live timer counter.
void BM_IoRead16(benchmark::State& state) {
    gba::GbaBus& bus = *machine().bus;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum += bus.load16(0x04000008);
        sum += bus.load16(0x04000100);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_IoWrite16(benchmark::State& state) {
    gba::GbaBus& bus = *machine().bus;
    std::uint16_t v = 0;
    for (auto _ : state) bus.store16(0x04000008, v++);
    state.SetItemsProcessed(state.iterations());
}

// A 4 KiB word copy from ROM to EWRAM by DMA 3, started by its CNT_H.
void BM_DmaRomToEwram(benchmark::State& state) {
    gba::GbaBus& bus = *machine().bus;
    bus.store32(0x040000D4, 0x08000000);
    bus.store32(0x040000D8, 0x02000000);
    bus.store16(0x040000DC, 1024);
    for (auto _ : state) {
        bus.store16(0x040000DE, 0x8400);
        bus.io.dma_stall_cycles = 0;
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetBytesProcessed(state.iterations() * 4096);
}

BENCHMARK_CAPTURE(BM_Read32, rom, 0x08000000u);
BENCHMARK_CAPTURE(BM_Read32, ewram, 0x02000000u);
BENCHMARK_CAPTURE(BM_Read32, iwram, 0x03000000u);
BENCHMARK_CAPTURE(BM_Read32, vram, 0x06000000u);
BENCHMARK_CAPTURE(BM_Read8, rom, 0x08000000u);
BENCHMARK_CAPTURE(BM_Read8, ewram, 0x02000000u);
BENCHMARK_CAPTURE(BM_Write16, ewram, 0x02000000u);
BENCHMARK_CAPTURE(BM_Write16, iwram, 0x03000000u);
BENCHMARK_CAPTURE(BM_Write16, vram, 0x06000000u);
BENCHMARK(BM_VirtualRead16Ewram);
BENCHMARK(BM_IoRead16);
BENCHMARK(BM_IoWrite16);
BENCHMARK(BM_DmaRomToEwram);

}  // namespace
