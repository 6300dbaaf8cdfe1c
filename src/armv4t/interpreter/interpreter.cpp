/*
 * Instantiates the shared step templates for CPUState and the abstract Bus, and supplies the mode
 * and vector for the two exceptions a caller can enter.
 */
#include "armv4t/interpreter/interpreter.h"

#include "armv4t/interpreter/interpreter_core.h"

namespace armv4t {

const char* step_status_name(StepStatus status) {
    switch (status) {
        case StepStatus::Executed:
            return "Executed";
        case StepStatus::PcWritten:
            return "PcWritten";
        case StepStatus::ExceptionReturn:
            return "ExceptionReturn";
        case StepStatus::SoftwareInterrupt:
            return "SoftwareInterrupt";
        case StepStatus::Undefined:
            return "Undefined";
        case StepStatus::NotImplemented:
            return "NotImplemented";
    }
    return "?";
}

bool Interpreter::cond_passes(Cond cond, const CPSR& p) { return core::cond_passes(cond, p); }

uint32_t Interpreter::read_reg(const CPUState& s, uint8_t reg, const Instr& ins) {
    return core::read_reg(s, reg, ins, ins.thumb);
}

uint32_t stm_pc_store_value(const Instr& ins) { return core::stm_pc_store_value(ins, ins.thumb); }

// An IRQ handler conventionally returns with SUBS PC, LR, #4, so LR is set 4 past the resume
// address: resuming at 0x08000100 needs 0x08000104.
void Interpreter::enter_irq(CPUState& s, uint32_t resume_addr) {
    core::enter_exception(s, kModeIrq, resume_addr + 4, 0x18);
}

// Unlike enter_irq this passes the address unadjusted, so the caller gives that of the instruction
// after the SWI.
void Interpreter::enter_swi(CPUState& s, uint32_t return_addr) {
    core::enter_exception(s, kModeSvc, return_addr, 0x08);
}

StepStatus Interpreter::step(CPUState& s, Bus& bus, const Instr& ins, uint32_t* cycles) {
    return core::step(s, bus, ins, cycles);
}

}  // namespace armv4t
