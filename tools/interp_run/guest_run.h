// Runs a cartridge on the reference interpreter over a plain memory bus until
// it parks in an idle loop (a branch to itself) or an instruction limit is
// reached, and reads the verdict a test cartridge leaves. There are no
// devices and no interrupts: a HALTCNT write only lands in the I/O storage.
// Software interrupts go through the BIOS's SWI vector, so a run that meets
// one needs a BIOS image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/interpreter/cpu_state.h"
#include "flat_bus.h"

namespace corvane {

// Where a test cartridge leaves its verdict: the number of the first failed
// check (0 = all passed) at kVerdictAddr, made final by kVerdictMagic at
// kVerdictMagicAddr.
inline constexpr uint32_t kVerdictAddr = 0x03007E00;
inline constexpr uint32_t kVerdictMagicAddr = 0x03007E04;
inline constexpr uint32_t kVerdictMagic = 0x54445256;

enum class RunEnd : uint8_t {
    IdleLoop,          // reached a branch to itself
    InstructionLimit,  // executed the maximum number of instructions
    Undefined,         // the interpreter met an undefined encoding
    NotImplemented,    // the interpreter has no semantics for the record
    SwiWithoutBios,    // a software interrupt with no BIOS loaded
};

const char* run_end_name(RunEnd end);

struct RunResult {
    RunEnd end;
    uint64_t instructions;  // executed, the idle-loop branch not counted
    uint64_t cycles;
    uint32_t pc;  // address of the instruction the run stopped at
};

struct Verdict {
    bool present;  // the magic word was written
    uint32_t value;
};

class GuestMachine {
  public:
    GuestMachine();

    void load_rom(std::vector<uint8_t> rom) { bus_.set_rom(std::move(rom)); }
    void load_bios(const std::vector<uint8_t>& bios);
    bool has_bios() const { return has_bios_; }

    // Power-on: Supervisor mode, IRQ and FIQ masked, ARM state, pc 0.
    void start_from_reset();
    // The state the BIOS leaves when it jumps to the cartridge: r0-r12 and
    // lr 0, System mode with interrupts enabled, the System, IRQ and
    // Supervisor stacks at 0x03007F00, 0x03007FA0 and 0x03007FE0, and no
    // interrupt handler registered at 0x03007FFC.
    void start_boot_skip(uint32_t entry = 0x08000000);

    RunResult run(uint64_t max_instructions);
    Verdict verdict();

    armv4t::CPUState& cpu() { return cpu_; }
    FlatBus& bus() { return bus_; }

  private:
    FlatBus bus_;
    armv4t::CPUState cpu_{};
    bool has_bios_ = false;
};

// Sixteen registers, four to a line, then the CPSR with its mode and state.
std::string format_registers(const armv4t::CPUState& cpu);

}  // namespace corvane
