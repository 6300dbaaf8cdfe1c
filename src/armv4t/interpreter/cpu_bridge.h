// Converts between the runtime's guest CPU record (CPSR as a plain word) and
// the interpreter's register file (CPSR as flag bits and a mode), so that the
// interpreter can execute an instruction on the live guest state.
#pragma once

#include "armv4t/interpreter/cpu_state.h"
#include "runtime/cpu_state.h"

namespace corvane {

// Fills every field of `out`; `thumb` follows the T bit of the CPSR word.
void load_arm_cpu_into_interp(const ArmCpuState& in, armv4t::CPUState& out);

// Writes every field of `out`; CPSR bits other than the flags and the mode
// become 0, and T comes from the status register, not from `thumb`.
void store_interp_into_arm_cpu(const armv4t::CPUState& in, ArmCpuState& out);

}  // namespace corvane
