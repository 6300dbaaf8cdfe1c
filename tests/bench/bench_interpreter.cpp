// Guest instructions per second of the reference interpreter: fetch, decode
// and step of a copy-and-checksum loop with a call per iteration, in ARM and
// in Thumb state, over a flat bus with cartridge-like wait states.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "armv4t/decode.h"
#include "armv4t/bus.h"
#include "armv4t/interpreter/interpreter.h"

namespace {

class FlatBus final : public armv4t::Bus {
  public:
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000);

    // The top address byte picks the region and the mask repeats it through its 16 MiB window, so
    // 0x02040010 lands on EWRAM offset 0x10. Other addresses give null, which load and store both
    // check.
    uint8_t* at(uint32_t a) {
        switch (a >> 24) {
            case 0x02:
                return &ewram[a & 0x3FFFF];
            case 0x03:
                return &iwram[a & 0x7FFF];
            case 0x08:
                return &rom[a & 0xFFFF];
            default:
                return nullptr;
        }
    }
    // An unmapped address reads as zero. The copy through memcpy lets one body serve all three
    // widths without casting the byte pointer to a wider type.
    template <typename T>
    T load(uint32_t a) {
        T v = 0;
        if (uint8_t* p = at(a)) std::memcpy(&v, p, sizeof v);
        return v;
    }
    // Writes to the cartridge region are dropped, so the program cannot overwrite itself; unmapped
    // writes vanish too.
    template <typename T>
    void store(uint32_t a, T v) {
        if (uint8_t* p = at(a); p && (a >> 24) != 0x08) std::memcpy(p, &v, sizeof v);
    }

    uint8_t read8(uint32_t a) override { return load<uint8_t>(a); }
    uint16_t read16(uint32_t a) override { return load<uint16_t>(a); }
    uint32_t read32(uint32_t a) override { return load<uint32_t>(a); }
    void write8(uint32_t a, uint8_t v) override { store(a, v); }
    void write16(uint32_t a, uint16_t v) override { store(a, v); }
    void write32(uint32_t a, uint32_t v) override { store(a, v); }
    // Cartridge cost doubles for a word, as two halfword accesses: 8 cycles for a non-sequential
    // word, 4 for a sequential one. IWRAM falls under the default of 1.
    uint32_t access_cycles(uint32_t a, uint8_t width, bool seq) const override {
        switch (a >> 24) {
            case 0x02:
                return width == 4 ? 6 : 3;
            case 0x08:
                return (seq ? 2 : 4) * (width == 4 ? 2 : 1);
            default:
                return 1;
        }
    }
};

// The copy loop: ldm/stm of four words, add/eor with a rotated operand,
// byte load, multiply, halfword store, a call to a leaf that pushes, compares,
// conditionally shifts by a register and pops pc, and a counted back edge.
constexpr uint32_t kArmProgram[] = {
    0xe3a03010, 0xe8b100f0, 0xe0888004, 0xe02883e5, 0xe8a200f0, 0xe5519001, 0xe00a0899,
    0xe142a0b2, 0xeb000004, 0xe2533001, 0x1afffff5, 0xe2411c01, 0xe2422c01, 0xeafffff1,
    0xe92d4010, 0xe20840ff, 0xe3540080, 0x808bb314, 0x91a0b0ab, 0xe51d4008, 0xe8bd8010,
};

constexpr uint16_t kThumbProgram[] = {
    0x2310, 0xc9f0, 0x1900, 0x4068, 0x41f0, 0xc2f0, 0x784f, 0x4347, 0x8057,
    0xf000, 0xf807, 0x3b01, 0xd1f3, 0x3980, 0x3980, 0x3a80, 0x3a80, 0xe7ed,
    0xb510, 0x08c4, 0x2c80, 0xd800, 0x3401, 0x9c01, 0x446c, 0xbd10,
};

// Shared body of both benchmarks. The program sits at cartridge offset 0, and guest state carries
// on from batch to batch, so the loop is never restarted inside the timed part.
void run(benchmark::State& state, bool thumb) {
    FlatBus bus;
    if (thumb) {
        std::memcpy(bus.rom.data(), kThumbProgram, sizeof kThumbProgram);
    } else {
        std::memcpy(bus.rom.data(), kArmProgram, sizeof kArmProgram);
    }
    // 37 is odd, so the bytes run through all 256 values before repeating; i = 7 gives 259, stored
    // as 3.
    for (size_t i = 0; i < bus.ewram.size(); ++i) bus.ewram[i] = static_cast<uint8_t>(i * 37);

    armv4t::CPUState s{};
    s.cpsr.mode = armv4t::kModeSystem;
    // The state is held twice, in the status register and in the flag that decode_at is given
    // below; both must agree with the program copied above.
    s.cpsr.t = thumb;
    s.thumb = thumb;
    // r1 and r2 start 64 KiB apart in EWRAM, the stack lies near the top of IWRAM, and r15 points
    // at the program's first instruction.
    s.r[1] = 0x02000000;
    s.r[2] = 0x02010000;
    s.r[13] = 0x03007F00;
    s.r[15] = 0x08000000;

    // A thousand steps per iteration make the benchmark loop's own overhead negligible per
    // instruction.
    constexpr int kBatch = 1000;
    uint64_t guest_cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Kept for the error message, since the step moves r15.
            const uint32_t pc = s.r[15];
            // Decoded afresh at every step, with nothing cached here, so fetch and decode count in
            // the result.
            const armv4t::Instr ins = armv4t::decode_at(bus, pc, s.thumb);
            uint32_t cyc = 0;
            const armv4t::StepStatus st = armv4t::Interpreter::step(s, bus, ins, &cyc);
            // Relies on the order of the enum: every status after ExceptionReturn ends the run,
            // because timings of a guest gone astray would mean nothing.
            if (st > armv4t::StepStatus::ExceptionReturn) {
                std::fprintf(stderr, "unexpected %s at 0x%08X\n", armv4t::step_status_name(st), pc);
                std::abort();
            }
            guest_cycles += cyc;
        }
        benchmark::DoNotOptimize(s.r[8]);
    }
    // Items are guest instructions, so the reported item rate is instructions per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    state.counters["guest_cycles_per_insn"] =
        static_cast<double>(guest_cycles) / static_cast<double>(state.iterations() * kBatch);
}

void BM_InterpreterArmMix(benchmark::State& state) {
    run(state, false);
}
void BM_InterpreterThumbMix(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_InterpreterArmMix);
BENCHMARK(BM_InterpreterThumbMix);

}  // namespace
