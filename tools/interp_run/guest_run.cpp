/*
 * Steps a guest CPU one instruction at a time over a FlatBus and reports why it stopped. A start
 * method sets the registers, then run repeats align_pc, decoding, is_idle_loop, the interpreter's
 * step and step_ends_run until one of the checks ends the run or the limit is reached. CPU state
 * and memory persist between calls, so a later run carries on from what the last one left. The
 * verdict is read from guest memory afterwards, and report_verdict turns it into an exit status.
 */
#include "guest_run.h"

#include <cinttypes>
#include <cstdio>

#include "armv4t/decode.h"
#include "armv4t/interpreter/interpreter.h"
#include "gba/bios_hand_over.h"

namespace corvane {

namespace {

const char* mode_name(uint32_t mode) {
    switch (mode) {
        case armv4t::kModeUser:
            return "User";
        case armv4t::kModeFiq:
            return "FIQ";
        case armv4t::kModeIrq:
            return "IRQ";
        case armv4t::kModeSvc:
            return "Supervisor";
        case armv4t::kModeAbt:
            return "Abort";
        case armv4t::kModeUnd:
            return "Undefined";
        case armv4t::kModeSystem:
            return "System";
        default:
            return "invalid";
    }
}

}  // namespace

const char* run_end_name(RunEnd end) {
    switch (end) {
        case RunEnd::IdleLoop:
            return "idle loop";
        case RunEnd::InstructionLimit:
            return "instruction limit";
        case RunEnd::Undefined:
            return "undefined instruction";
        case RunEnd::NotImplemented:
            return "instruction without semantics";
        case RunEnd::SwiWithoutBios:
            return "software interrupt without a BIOS";
    }
    return "unknown";
}

armv4t::CPUState reset_cpu_state() {
    armv4t::CPUState cpu{};
    cpu.cpsr = armv4t::CPSR::from_word(armv4t::kCpsrI | armv4t::kCpsrF | armv4t::kModeSvc);
    cpu.thumb = false;
    cpu.r[15] = 0;
    return cpu;
}

armv4t::CPUState boot_skip_cpu_state(uint32_t entry) {
    armv4t::CPUState cpu{};
    cpu.cpsr = armv4t::CPSR::from_word(gba::kHandOverCpsr);
    cpu.thumb = false;
    cpu.r[13] = gba::kHandOverStackSystem;
    cpu.r[15] = entry;
    // r[13] is the live stack pointer and banked_sp holds the per-mode copies; the System value
    // goes into both so that they agree from the first instruction.
    cpu.banked_sp[0] = gba::kHandOverStackSystem;
    cpu.banked_sp[armv4t::bank_of_mode(armv4t::kModeIrq)] = gba::kHandOverStackIrq;
    cpu.banked_sp[armv4t::bank_of_mode(armv4t::kModeSvc)] = gba::kHandOverStackSupervisor;
    return cpu;
}

uint32_t align_pc(armv4t::CPUState& cpu) {
    // Thumb instructions start on 2-byte boundaries and ARM ones on 4-byte boundaries: 0x08000102
    // stays as it is in Thumb state and becomes 0x08000100 in ARM state.
    cpu.r[15] = cpu.thumb ? (cpu.r[15] & ~1u) : (cpu.r[15] & ~3u);
    return cpu.r[15];
}

// The condition must pass: a conditional branch to itself that fails falls through to the next
// instruction, so the cartridge is not parked there.
bool is_idle_loop(const armv4t::Instr& ins, uint32_t pc, const armv4t::CPUState& cpu) {
    return !ins.undefined && ins.op == armv4t::IrOp::B && ins.target == pc &&
           armv4t::Interpreter::cond_passes(ins.cond, cpu.cpsr);
}

// `end` is written only when the result is true, so the InstructionLimit that run sets at the
// start survives every step that carries on.
bool step_ends_run(armv4t::StepStatus status, const armv4t::Instr& ins, uint32_t pc, bool has_bios,
                   armv4t::CPUState& cpu, RunEnd& end) {
    switch (status) {
        case armv4t::StepStatus::Undefined:
            end = RunEnd::Undefined;
            return true;
        case armv4t::StepStatus::NotImplemented:
            end = RunEnd::NotImplemented;
            return true;
        case armv4t::StepStatus::SoftwareInterrupt: {
            if (!has_bios) {
                end = RunEnd::SwiWithoutBios;
                return true;
            }
            // The BIOS returns to the instruction after the SWI: for one at 0x08000100 that is
            // 0x08000102 in Thumb state and 0x08000104 in ARM state.
            const uint32_t ret = pc + (ins.thumb ? 2u : 4u);
            cpu.r[15] = ret;
            armv4t::Interpreter::enter_swi(cpu, ret);
            return false;
        }
        default:
            return false;
    }
}

GuestMachine::GuestMachine() {
    start_from_reset();
}

void GuestMachine::load_bios(const std::vector<uint8_t>& bios) {
    bus_.set_bios(bios);
    has_bios_ = true;
}

// Resets the registers alone; the bus keeps its memory, ROM and BIOS contents.
void GuestMachine::start_from_reset() {
    cpu_ = reset_cpu_state();
}

void GuestMachine::start_boot_skip(uint32_t entry) {
    cpu_ = boot_skip_cpu_state(entry);
    for (uint32_t off = 0; off < gba::kHandOverClearedBytes; off += 4)
        bus_.write32(gba::kHandOverClearedStart + off, 0);
    for (const gba::HandOverWrite& w : gba::kHandOverIo) {
        if (w.width == 1)
            bus_.write8(w.address, uint8_t(w.value));
        else
            bus_.write16(w.address, w.value);
    }
}

RunResult GuestMachine::run(uint64_t max_instructions) {
    RunResult res{RunEnd::InstructionLimit, 0, 0, cpu_.r[15]};
    while (res.instructions < max_instructions) {
        const uint32_t pc = align_pc(cpu_);
        res.pc = pc;
        const armv4t::Instr ins = armv4t::decode_at(bus_, pc, cpu_.thumb);
        // Tested before the step, since executing the branch would lead back to the same pc and
        // use up the whole limit.
        if (is_idle_loop(ins, pc, cpu_)) {
            res.end = RunEnd::IdleLoop;
            return res;
        }
        uint32_t cycles = 0;
        const armv4t::StepStatus st = armv4t::Interpreter::step(cpu_, bus_, ins, &cycles);
        // An instruction that ends the run adds neither to the count nor to the cycles; an SWI
        // that enters the BIOS adds to both.
        if (step_ends_run(st, ins, pc, has_bios_, cpu_, res.end)) return res;
        res.cycles += cycles;
        ++res.instructions;
    }
    // At the limit, pc names the next instruction to run, not the last one executed.
    res.pc = cpu_.r[15];
    return res;
}

Verdict GuestMachine::verdict() {
    // The value is read even when the magic word is missing, so it means nothing unless `present`
    // is true.
    return {bus_.read32(kVerdictMagicAddr) == kVerdictMagic, bus_.read32(kVerdictAddr)};
}

std::string format_registers(const armv4t::CPUState& cpu) {
    std::string out;
    // A register line takes 71 characters: four columns of 16, three gaps of two spaces and the
    // newline.
    char line[128];
    for (int i = 0; i < 16; i += 4) {
        std::snprintf(line, sizeof line,
                      "r%-2d = 0x%08" PRIX32 "  r%-2d = 0x%08" PRIX32 "  r%-2d = 0x%08" PRIX32
                      "  r%-2d = 0x%08" PRIX32 "\n",
                      i, cpu.r[i], i + 1, cpu.r[i + 1], i + 2, cpu.r[i + 2], i + 3, cpu.r[i + 3]);
        out += line;
    }
    std::snprintf(line, sizeof line, "cpsr = 0x%08" PRIX32 " (%s mode, %s)\n", cpu.cpsr.word(),
                  mode_name(cpu.cpsr.mode), cpu.thumb ? "Thumb" : "ARM");
    out += line;
    return out;
}

int report_verdict(const RunResult& res, const Verdict& verdict) {
    // The magic word alone is not enough: a cartridge that wrote it but then hit the limit or an
    // undefined instruction counts as unfinished.
    if (res.end != RunEnd::IdleLoop || !verdict.present) {
        std::printf("verdict: none (the cartridge did not finish)\n");
        return 2;
    }
    if (verdict.value == 0) {
        std::printf("verdict: 0 (all checks passed)\n");
        return 0;
    }
    std::printf("verdict: %" PRIu32 " (first failed check)\n", verdict.value);
    return 1;
}

}  // namespace corvane
