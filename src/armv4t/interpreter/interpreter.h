// The reference semantics of the guest CPU: executes one decoded instruction
// on a register file over an abstract bus and reports what happened and what
// it cost. Translated code is checked against it. It keeps no state; the
// caller decodes, steps and acts on the status, and takes software interrupts
// itself.
#pragma once

#include <cstdint>

#include "armv4t/bus.h"
#include "armv4t/instr.h"
#include "armv4t/interpreter/cpu_state.h"

namespace armv4t {

enum class StepStatus : uint8_t {
    Executed = 0,           // r15 advanced to the next instruction
    PcWritten = 1,          // continue at r15
    ExceptionReturn = 2,    // CPSR restored from the SPSR and r15 written
    SoftwareInterrupt = 3,  // nothing changed; the caller takes the interrupt
    Undefined = 4,          // undefined record; nothing changed
    NotImplemented = 5,     // operation without semantics here; nothing changed
};

const char* step_status_name(StepStatus status);

class Interpreter {
  public:
    // `cycles` may be null; the cost (and the bus's wait states) are only
    // computed when it is not.
    static StepStatus step(CPUState& s, Bus& bus, const Instr& ins, uint32_t* cycles);

    static bool cond_passes(Cond cond, const CPSR& cpsr);

    // The value the instruction sees: r15 reads as its address + 8 (ARM) or
    // + 4 (Thumb).
    static uint32_t read_reg(const CPUState& s, uint8_t reg, const Instr& ins);

    static void enter_irq(CPUState& s, uint32_t resume_addr);
    static void enter_swi(CPUState& s, uint32_t return_addr);
};

// What a block store writes for r15.
uint32_t stm_pc_store_value(const Instr& ins);

}  // namespace armv4t
