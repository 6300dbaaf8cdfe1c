// Runs a cartridge on the reference interpreter over a plain memory bus until
// it parks in an idle loop (a branch to itself) or an instruction limit is
// reached, and reads the verdict a test cartridge leaves. There are no
// devices and no interrupts: a HALTCNT write only lands in the I/O storage.
// Software interrupts go through the BIOS's SWI vector, so a run that meets
// one needs a BIOS image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "armv4t/instr.h"
#include "armv4t/interpreter/cpu_state.h"
#include "armv4t/interpreter/interpreter.h"
#include "flat_bus.h"
#include "guest_image.h"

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

// Power-on: Supervisor mode, IRQ and FIQ masked, ARM state, pc 0.
armv4t::CPUState reset_cpu_state();
// The CPU as the BIOS leaves it when it jumps to the cartridge at `entry`
// (memory and I/O are the caller's to set).
armv4t::CPUState boot_skip_cpu_state(uint32_t entry);

// The steps both run loops share around one instruction. align_pc clears
// the state's low pc bits and returns the instruction's address.
uint32_t align_pc(armv4t::CPUState& cpu);
// A taken branch to itself: where a finished cartridge parks.
bool is_idle_loop(const armv4t::Instr& ins, uint32_t pc, const armv4t::CPUState& cpu);
// Acts on what the interpreter reported for the instruction at `pc`: a
// software interrupt enters the BIOS's vector. True, with `end` set, when
// the run stops here.
bool step_ends_run(armv4t::StepStatus status, const armv4t::Instr& ins, uint32_t pc, bool has_bios,
                   armv4t::CPUState& cpu, RunEnd& end);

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
    // Supervisor stacks at 0x03007F00, 0x03007FA0 and 0x03007FE0, the top of
    // internal work RAM cleared and the I/O registers of
    // gba/bios_hand_over.h written.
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

// Loads the BIOS image at `bios_path`, when one is named, into `machine`
// (a GuestMachine or a MachineRun) and starts it: from the BIOS's reset
// vector, or from the state the BIOS leaves when there is no BIOS or
// `boot_skip` is set. An unreadable image is reported on stderr and gives
// false.
template <class Machine>
bool load_bios_and_start(Machine& machine, const std::string& bios_path, bool boot_skip,
                         bool& from_reset) {
    if (!bios_path.empty()) {
        std::vector<uint8_t> bios;
        std::string error;
        if (!load_bios_image(bios_path, bios, error)) {
            std::fprintf(stderr, "corvane-interp: %s\n", error.c_str());
            return false;
        }
        machine.load_bios(bios);
    }
    from_reset = machine.has_bios() && !boot_skip;
    if (from_reset) {
        machine.start_from_reset();
    } else {
        machine.start_boot_skip();
    }
    return true;
}

// Prints the verdict line and gives the program's exit status: 0 verdict 0,
// 1 a failed check, 2 when the cartridge did not finish.
int report_verdict(const RunResult& res, const Verdict& verdict);

}  // namespace corvane
